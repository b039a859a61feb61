// The strings that pointer tables lead to: every pointer's value and target, where each
// string ends, which targets lead inside another string, and the order the game keeps them in.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/fast_path.h"
#include "extract/standard_decoder.h"
#include "platform/files.h"
#include "platform/io_worker.h"
#include "platform/large_memory.h"
#include "pointers/pointer_table.h"
#include "table/table_prep.h"

// The table a run reads its texts through: one of the program's own format, or a set of
// standard tables.
struct TextTable {
    TextTable(const PreparedTable& table) : own(&table) {}
    TextTable(const StandardSet& set) : standard(&set) {}
    const PreparedTable* own = nullptr;
    const StandardSet* standard = nullptr;

    // Strings can end with a message code: the table's M:XX, or an end token.
    bool ends_messages() const;
};

// A pointer by its table (in the order of the run's tables, from 0) and its index in it.
struct PointerRef {
    int table = 0;
    int64_t index = 0;
};

bool operator<(const PointerRef& a, const PointerRef& b);
bool operator==(const PointerRef& a, const PointerRef& b);

// "T:I".
std::string ref_text(const PointerRef& ref);

struct Pointer {
    PointerRef ref;
    int64_t at = 0;                 // the file offset of its first byte
    uint32_t value = 0;
    std::optional<int64_t> target;  // nothing when it leads outside the image
};

// A pointer that leads into the image, and where: 16 bytes, for the many of a large dump.
struct Lead {
    int64_t target = 0;
    int table = 0;
    uint32_t index = 0;  // a dump and an insertion take fewer than 2^32 pointers

    PointerRef ref() const { return {table, (int64_t)index}; }
};

// Sorts leads read in the order of their pointers by target, the leads of one target staying
// in that order.
void sort_by_target(LargeArray<Lead>& leads);

struct PlannedString {
    int64_t start = 0;
    int64_t length = 0;
    uint32_t first_lead = 0;    // the plan's leads to its first byte: lead_count from first_lead
    uint32_t lead_count = 0;
    uint32_t interior_end = 0;  // then the leads inside it, by offset, up to interior_end
    int first_table = 0;        // the table of its lowest pointer, to its start or inside it
};

struct PointerPlan {
    LargeArray<Lead> leads;               // by target, and pointers in order
    LargeArray<PlannedString> strings;    // in the order of their lowest pointers (or by start)

    std::span<const Lead> leads_to(const PlannedString& string) const {
        return std::span<const Lead>(leads).subspan(string.first_lead, string.lead_count);
    }
    std::span<const Lead> leads_inside(const PlannedString& string) const {
        size_t begin = string.first_lead + string.lead_count;
        return std::span<const Lead>(leads).subspan(begin, string.interior_end - begin);
    }
};

// Why a plan could not be made.
struct PlanFailure {
    std::string what;    // "ptr:..." or the image's role, for the message
    std::string reason;
    FileFailure file;    // when the image could not be read
};

// Reads the tables' pointers from the image, which holds image_size bytes, and plans the
// strings they lead to: each ends as its table says (until=message needs the table's message
// code), and no later than max or the image's end. Strings that overlap are one, reaching
// as far as the farthest. A pointer that leads outside the image goes to on_unmapped. Result:
// the plan, or why there is none (a table none of whose pointers lead into the image).
// order: the plan's strings in the order of their lowest pointers, as a dump writes them, or
// by their starts, for a check of where they lie.
struct PlanResult {
    std::optional<PointerPlan> plan;
    PlanFailure failure;
};
enum class StringOrder { Pointers, Starts };
PlanResult plan_pointer_strings(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                                FileReader& image, int64_t image_size,
                                const std::function<void(const Pointer&)>& on_unmapped,
                                StringOrder order = StringOrder::Pointers);

// The same in steps, so that the pointers can be read and sorted while the image is read:

// Each table's bytes as the image holds them, from its first pointer's first byte to its last
// pointer's last; nothing for a table that does not fit in the image, nor for those after it.
using TableBytes = std::vector<std::vector<uint8_t>>;

// Reads them from the image's file without moving its position. Result: why they could not
// be read, or nothing.
std::optional<FileFailure> read_table_bytes(const std::vector<PointerTableLayout>& layouts, const File& image,
                                            int64_t image_size, TableBytes& bytes);

// The tables' pointers read from their bytes, as leads sorted by target; on_unmapped for those
// that lead outside the image. Result: the leads, or why there are none.
struct LeadsResult {
    std::optional<LargeArray<Lead>> leads;
    PlanFailure failure;
    size_t failed_table = 0;  // without leads: the table whose pointers could not be read
};
LeadsResult read_leads(const std::vector<PointerTableLayout>& layouts, const TableBytes& bytes, int64_t image_size,
                       const std::function<void(const Pointer&)>& on_unmapped);

// The leads are of no use when a table's strings end with a message code that the table of
// codes lacks (until=message wants M:XX): the first such table before the one whose pointers
// could not be read, if any, fails them instead.
void check_message_codes(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                         LeadsResult& leads);

// The strings that the sorted leads lead to, their bytes read through image.
PointerPlan plan_strings(const std::vector<PointerTableLayout>& layouts, const TextTable& table, FileReader& image,
                         int64_t image_size, LargeArray<Lead> sorted_leads, StringOrder order = StringOrder::Pointers);

// Memory for the plan of the tables' pointers, made before their leads are known, when
// there is time for it: an array's pages cost a fault and are cleared the first time they
// are written. Empty unless every table fits in the image, and the pointers are no more
// than PLAN_ROOM_POINTERS_MAX: the plan then makes its memory as it goes.
struct PlanRoom {
    LargeArray<PlannedString> strings;  // one for each pointer
    std::vector<uint32_t> place;        // a 0 for each pointer
    std::vector<uint32_t> firsts;       // room for a number for each pointer
};
constexpr int64_t PLAN_ROOM_POINTERS_MAX = int64_t{1} << 22;
PlanRoom make_plan_room(const std::vector<PointerTableLayout>& layouts, int64_t image_size);

// The same while another lane reads the image whole, from its first byte: the strings' ends
// are found in the bytes as they arrive. When arriving ends before the image is whole, the
// plan is of no use. room: the plan's memory, made for these tables, or empty.
PointerPlan plan_strings_arriving(const std::vector<PointerTableLayout>& layouts, const TextTable& table,
                                  const ArrivingBytes& arriving, int64_t image_size, LargeArray<Lead> sorted_leads,
                                  PlanRoom room = {});

// What finds the message codes of a table, made once for many strings (nothing to make for
// standard tables).
struct MessageFinder {
    explicit MessageFinder(const TextTable& table);
    std::optional<FastWindows> windows;
    std::optional<std::bitset<256>> fronts_taking_code;
};

// Where the string from start ends as the table's message code ends it: just after the first
// position that is the message code, or at limit. start < limit. finder: the table's.
int64_t message_end(const TextTable& table, const MessageFinder& finder, FileReader& image, int64_t start,
                    int64_t limit);
