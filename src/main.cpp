#include "dialogue/dialogue.h"
#include "platform/console.h"

int main() {
    console_begin();
    int result = run_dialogue();
    console_end();
    return result;
}
