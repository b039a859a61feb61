// Decodes the block: bytes_left bytes of the image from its current position.
#pragma once

void extract_block();
