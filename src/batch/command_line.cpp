/*
 * Turns the program's arguments into a CommandLine: an action, an error text and a filled request.
 * parse_command_line settles the dialogue, help and version cases, then hands the rest to
 * parse_batch, which walks the arguments once, sending options through the OPTIONS table to
 * take_option and collecting the others as operands. Rules that tie options together are checked
 * only after that walk, so options and operands may come in any order. The first error found ends
 * the parsing with a refusal, and no file is opened here.
 */
#include "batch/command_line.h"

#include <limits>

namespace {

#ifdef _WIN32
// Makes /? a request for help on Windows only; elsewhere it stays an ordinary argument.
constexpr bool WINDOWS_RULES = true;
#else
constexpr bool WINDOWS_RULES = false;
#endif

bool is_help(const std::string& argument) { return is_help_argument(argument, WINDOWS_RULES); }

// A number of a block, at most the largest 32-bit number.
std::optional<int32_t> parse_block_number(std::string_view text) {
    // The limit passed here is what lets the cast below keep the value unchanged.
    std::optional<int64_t> value = parse_offset_number(text, std::numeric_limits<int32_t>::max());
    if (!value) return std::nullopt;
    return (int32_t)*value;
}

// Builds the result for bad arguments: the message gets the program's prefix here, so callers pass
// only the reason, and the request stays empty.
CommandLine refused(const std::string& error) { return {ProgramAction::Refused, "tblextract: " + error, {}}; }

enum class OptionId { Table, TableFormat, Output, Append, Quiet, Editable, KeepOriginal, Insert, Space, Fill, Force };

// The kind of value decides two things: whether an option may take the next argument, and which
// check in take_option its value goes through.
enum class OptionValue { None, File, Range, HexByte, Format };

// One row of the option table. A short_name of '\0' means that the option has only its long form.
struct OptionRule {
    OptionId id;
    char short_name;
    const char* long_name;
    OptionValue value;
};

// A new option needs more than a row here. In take_option, Range, Format and HexByte values are
// stored according to their kind, whatever the id, while None and File options go through a switch
// whose default sets force; a new one of those needs its own case there.
constexpr OptionRule OPTIONS[] = {
    {OptionId::Table, 't', "table", OptionValue::File},
    {OptionId::TableFormat, '\0', "table-format", OptionValue::Format},
    {OptionId::Output, 'o', "output", OptionValue::File},
    {OptionId::Append, 'a', "append", OptionValue::None},
    {OptionId::Quiet, 'q', "quiet", OptionValue::None},
    {OptionId::Editable, 'e', "editable", OptionValue::None},
    {OptionId::KeepOriginal, '\0', "keep-original", OptionValue::None},
    {OptionId::Insert, '\0', "insert", OptionValue::File},
    {OptionId::Space, '\0', "space", OptionValue::Range},
    {OptionId::Fill, '\0', "fill", OptionValue::HexByte},
    {OptionId::Force, '\0', "force", OptionValue::None},
};

// The largest offset in an image that --space takes.
constexpr int64_t SPACE_OFFSET_MAX = (int64_t)1 << 40;

// Gives the digit's value from 0 to 15 in either case, so 'c' gives 12, or -1 for any other
// character, which callers must test before using the result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name must match in full; abbreviations are not accepted. The pointer leads into the constant
// table, so it stays valid, and is null for an unknown name.
const OptionRule* option_named(std::string_view long_name) {
    for (const OptionRule& option : OPTIONS)
        if (long_name == option.long_name) return &option;
    return nullptr;
}

// The test for '\0' keeps the rows without a short form from ever matching.
const OptionRule* option_lettered(char letter) {
    for (const OptionRule& option : OPTIONS)
        if (letter != '\0' && letter == option.short_name) return &option;
    return nullptr;
}

// Gives the request an option and, for one that takes it, its value. Result: the error,
// or nothing when it was taken.
std::optional<std::string> take_option(BatchRequest& request, const OptionRule& option,
                                       const std::optional<std::string>& value, const std::string& as_given) {
    // Refusing an empty name matters beyond this option: parse_batch reads an empty table or
    // insert_script as "not given", and the switch below dereferences the value without testing
    // it.
    if (option.value == OptionValue::File && (!value || value->empty()))
        return "l'opzione " + as_given + " vuole un nome di file";
    // Only the --name=value form can get here with a value, as in --quiet=1; the other forms pass
    // none to such an option.
    if (option.value == OptionValue::None && value) return "l'opzione " + as_given + " non vuole un valore";
    // Each --space adds a range to those already given, in the order of the command line, where a
    // repeated --fill or --output replaces the earlier value.
    if (option.value == OptionValue::Range) {
        std::optional<std::pair<int64_t, int64_t>> range = value ? parse_space_range(*value) : std::nullopt;
        if (!range) return "l'opzione " + as_given + " vuole INIZIO-FINE, con FINE oltre INIZIO (0x7F00-0x8000)";
        request.space.push_back(*range);
        return std::nullopt;
    }
    if (option.value == OptionValue::Format) {
        const std::pair<const char*, TableFormat> formats[] = {
            {"auto", TableFormat::Auto}, {"standard", TableFormat::Standard}, {"tblextract", TableFormat::Tblextract}};
        // The names are compared exactly, in lower case. A missing value matches none of them and
        // ends in the error below.
        for (const auto& [name, format] : formats)
            if (value && *value == name) {
                request.table_format = format;
                return std::nullopt;
            }
        return "l'opzione " + as_given + " vuole auto, standard o tblextract";
    }
    if (option.value == OptionValue::HexByte) {
        // The length is tested before the characters are read, and exactly two digits are
        // required, so neither F nor 0xFF is accepted.
        if (!value || value->size() != 2 || hex_digit((*value)[0]) < 0 || hex_digit((*value)[1]) < 0)
            return "l'opzione " + as_given + " vuole un byte in due cifre esadecimali (00, FF)";
        // The first digit is the high half: 7F gives 7 << 4 | 15, which is 127.
        request.fill = (uint8_t)(hex_digit((*value)[0]) << 4 | hex_digit((*value)[1]));
        return std::nullopt;
    }
    switch (option.id) {
    case OptionId::Table:
        // The first -t names the main table and later ones are added after it in order. This
        // relies on file values never being empty, or a second -t could take the first place.
        if (request.table.empty())
            request.table = *value;
        else
            request.more_tables.push_back(*value);
        break;
    case OptionId::Output: request.output = *value; break;
    case OptionId::Append: request.append = true; break;
    case OptionId::Quiet: request.quiet = true; break;
    case OptionId::Editable: request.editable = true; break;
    case OptionId::KeepOriginal: request.keep_original = true; break;
    case OptionId::Insert: request.insert_script = *value; break;
    // Force is the one id left: the cases above cover the other None and File options, and the
    // remaining kinds have returned already.
    default: request.force = true; break;
    }
    return std::nullopt;
}

// A long option: --name, --name=value, or --name and its value in the next argument.
std::optional<std::string> take_long_option(BatchRequest& request, const std::vector<std::string>& arguments,
                                            size_t& at) {
    // Expects an argument that starts with "--", which parse_batch has checked; without that the
    // substr(2) below could go past the end. For --=x the name is just "--", which leaves an empty
    // option name and is refused as unknown.
    const std::string& argument = arguments[at];
    size_t equals = argument.find('=');
    std::string name = argument.substr(0, equals);
    const OptionRule* option = option_named(std::string_view(name).substr(2));
    if (option == nullptr) return "opzione non riconosciuta: " + name;
    std::optional<std::string> value;
    // The split is at the first equals sign, so --output=a=b gives the value a=b, and --output=
    // gives an empty value that take_option refuses. Otherwise the next argument is taken whatever
    // it looks like, even with a leading dash, and moving at forward keeps the caller from reading
    // it again. When no argument is left the value stays missing and take_option words the error.
    if (equals != std::string::npos)
        value = argument.substr(equals + 1);
    else if (option->value != OptionValue::None && at + 1 < arguments.size())
        value = arguments[++at];
    return take_option(request, *option, value, name);
}

// Short options, one or several together (-qa); the last may take a value, joined to it
// (-tgame.tbl) or in the next argument.
std::optional<std::string> take_short_options(BatchRequest& request, const std::vector<std::string>& arguments,
                                              size_t& at) {
    const std::string& argument = arguments[at];
    // Letters are applied from left to right until one takes a value. That one uses up the rest of
    // the argument: -qtgame.tbl sets quiet and then the table game.tbl, while -tq names a table
    // called q.
    for (size_t i = 1; i < argument.size(); ++i) {
        std::string name = std::string("-") + argument[i];
        const OptionRule* option = option_lettered(argument[i]);
        if (option == nullptr) return "opzione non riconosciuta: " + name;
        if (option->value == OptionValue::None) {
            if (std::optional<std::string> error = take_option(request, *option, std::nullopt, name)) return error;
            continue;
        }
        std::optional<std::string> value;
        // The joined text wins over the next argument, and is taken as it stands, so -o- gives the
        // output "-".
        if (i + 1 < argument.size())
            value = argument.substr(i + 1);
        else if (at + 1 < arguments.size())
            value = arguments[++at];
        return take_option(request, *option, value, name);
    }
    return std::nullopt;
}

// --insert SCRIPT -t TABLE -o NEW_IMAGE IMAGE: the one operand is the image.
CommandLine insertion_request(BatchRequest& request, const std::vector<std::string>& operands) {
    // Checks the rules that hold only for an insertion, once all options are known. An absent
    // output and "-" are both refused, so the new image cannot go to standard output.
    if (request.output.empty() || request.output == "-")
        return refused("--insert vuole la nuova immagine in un file (-o FILE; puo' essere l'immagine stessa)");
    if (operands.empty()) return refused("manca l'immagine in cui inserire lo script");
    if (operands.size() > 1) return refused("--insert vuole una sola immagine, senza blocchi: " + operands[1]);
    // These three shape an extracted script and have no part in an insertion; -q and
    // --table-format are let through.
    if (request.append || request.editable || request.keep_original)
        return refused("-a, -e e --keep-original non vanno con --insert");
    request.image = operands[0];
    return {ProgramAction::Insert, "", request};
}

// Parses everything but the dialogue, help and version cases. The request fills up during the walk
// and is returned only if every later check passes.
CommandLine parse_batch(const std::vector<std::string>& arguments) {
    BatchRequest request;
    std::vector<std::string> operands;
    bool options_done = false;
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        std::optional<std::string> error;
        // A lone "-" and an empty argument are too short to be options, so they count as operands.
        // After "--" everything does, including a second "--", which allows an image whose name
        // starts with a dash.
        if (options_done || argument.size() < 2 || argument[0] != '-')
            operands.push_back(argument);
        else if (argument == "--")
            options_done = true;
        else if (argument.starts_with("--"))
            error = take_long_option(request, arguments, at);
        else
            error = take_short_options(request, arguments, at);
        if (error) return refused(*error);
    }
    if (request.table.empty()) return refused("manca la tabella (-t FILE)");
    // The insertion leaves here, before the next check, because --space, --fill and --force are
    // valid only with it and its operands follow other rules.
    if (!request.insert_script.empty()) return insertion_request(request, operands);
    if (!request.space.empty() || request.fill || request.force)
        return refused("--space, --fill e --force valgono solo con --insert");
    if (operands.empty()) return refused("manca il file da estrarre");
    if (operands.size() == 1) return refused("manca almeno un blocco (INIZIO:QUANTI o INIZIO-FINE)");
    // The first operand is the image and each later one is a block or a pointer table, kept in the
    // order given. Each item gets exactly one of its two parts, block or pointers.
    request.image = operands[0];
    for (size_t i = 1; i < operands.size(); ++i) {
        BatchItem item;
        if (names_pointer_table(operands[i])) {
            std::string why;
            item.pointers = parse_pointer_table(operands[i], why);
            if (!item.pointers) return refused("tabella di puntatori non valida: " + operands[i] + ": " + why);
            // A pointer table turns on the editable form without -e. The checks on append and
            // keep_original therefore have to stay after this loop: -a with a pointer table is
            // refused, and --keep-original with one is accepted, even when -e was not given.
            request.editable = true;
        } else {
            item.block = parse_block(operands[i]);
            if (!item.block) return refused("blocco non valido: " + operands[i] + " (INIZIO:QUANTI o INIZIO-FINE)");
        }
        request.items.push_back(std::move(item));
    }
    if (request.append && request.editable)
        return refused("-a non va con lo script modificabile (-e, o una tabella di puntatori)");
    if (request.keep_original && !request.editable)
        return refused("--keep-original vale solo per lo script modificabile (-e)");
    // From here on an empty output is the single way to say standard output, whether "-" was given
    // or no -o at all.
    if (request.output == "-") request.output.clear();
    return {ProgramAction::Batch, "", request};
}

}  // namespace

// The platform's rule comes in as a parameter, so both behaviours can be had on any system;
// is_help passes the one of this build.
bool is_help_argument(const std::string& argument, bool windows_rules) {
    if (windows_rules && argument == "/?") return true;
    return argument == "--help" || argument == "-h";
}

// The first ':' or '-' decides the form. Both forms end up as a start and a length: 0x7C10:200
// keeps 200, while 7C10h-7D00h gives 32000 - 31760, which is 240 bytes. The text as typed is kept
// with the range.
std::optional<BlockRange> parse_block(const std::string& text) {
    size_t separator = text.find_first_of(":-");
    if (separator == std::string::npos) return std::nullopt;
    std::optional<int32_t> start = parse_block_number(text.substr(0, separator));
    std::optional<int32_t> second = parse_block_number(text.substr(separator + 1));
    if (!start || !second) return std::nullopt;
    if (text[separator] == ':') return BlockRange{*start, *second, text};
    // An end equal to the start passes and gives a length of 0; only an end before the start is
    // refused.
    if (*second < *start) return std::nullopt;
    return BlockRange{*start, *second - *start, text};
}

// Unlike parse_block, this keeps the start and the exclusive end rather than a length, and refuses
// an empty range: 0x7F00-0x8000 gives the pair 32512 and 32768, which covers 256 bytes.
std::optional<std::pair<int64_t, int64_t>> parse_space_range(const std::string& text) {
    size_t dash = text.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::optional<int64_t> start = parse_offset_number(std::string_view(text).substr(0, dash), SPACE_OFFSET_MAX);
    std::optional<int64_t> end = parse_offset_number(std::string_view(text).substr(dash + 1), SPACE_OFFSET_MAX);
    if (!start || !end || *end <= *start) return std::nullopt;
    return std::make_pair(*start, *end);
}

// The order matters: help and version are accepted as the sole argument first, since the loop
// after them refuses both wherever they appear.
CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {ProgramAction::Dialogue, "", {}};
    if (arguments.size() == 1 && is_help(arguments[0])) return {ProgramAction::Help, "", {}};
    if (arguments.size() == 1 && arguments[0] == "--version") return {ProgramAction::Version, "", {}};
    // This looks at every argument before any is parsed, so the words are refused even as an
    // option's value, as in -o --version, or after "--".
    for (const std::string& argument : arguments)
        if (is_help(argument) || argument == "--version")
            return refused("--help e --version non vanno con altri argomenti");
    return parse_batch(arguments);
}

// The text is written by hand and not built from OPTIONS, so a change to an option has to be made
// here too. It is one literal joined from adjacent pieces; the last ones depend on the platform,
// which is why each branch at the end carries its own closing semicolon.
std::string usage_text() {
    return "Uso: tblextract\n"
           "     tblextract [OPZIONI] -t TABELLA IMMAGINE BLOCCO...\n"
           "     tblextract --insert SCRIPT -t TABELLA -o NUOVA IMMAGINE [--space INIZIO-FINE]...\n"
           "                [--fill XX] [--force]\n"
           "     tblextract --help | --version\n"
           "\n"
           "Estrae il testo (lo script) di un gioco da blocchi del suo file immagine,\n"
           "attraverso una tabella TBL che descrive la codifica del testo, e lo scrive\n"
           "in un file di testo. Alla fine dice quanti caratteri, sezioni e messaggi ha scritto.\n"
           "\n"
           "Senza argomenti chiede, una dopo l'altra:\n"
           "  Nome del file TBL:               la tabella (.tbl se il nome non ha estensione)\n"
           "  File da estrarre il testo:       l'immagine (vuoto: il nome della tabella, .nes)\n"
           "  File in cui esportare il testo:  lo script, sempre .txt (vuoto: il nome\n"
           "                                   dell'immagine)\n"
           "  Indirizzo del blocco iniziale:   da dove decodificare, decimale o esadecimale\n"
           "                                   (10h, 1A)\n"
           "  Numero di byte da estrarre:      quanti byte decodificare\n"
           "Le risposte possono arrivare anche da una pipe, una per riga.\n"
           "\n"
           "Con gli argomenti, per gli script e i Makefile, decodifica uno dopo l'altro i\n"
           "BLOCCHI dell'IMMAGINE, ciascuno INIZIO:QUANTI o INIZIO-FINE (FINE esclusa), in\n"
           "decimale, con 0x o con h (0x7C10:200, 7C10h-7D00h). I nomi si usano come sono.\n"
           "Un BLOCCO ptr:INIZIO:QUANTI[,OPZIONE]... e' una tabella di puntatori: le stringhe a\n"
           "cui portano, nell'ordine del gioco (size=2|3|4, be, stride=N, delta=N, lorom,\n"
           "hirom, bank=XX, header=N, relative, until=message|next|fixed:N, max=N,\n"
           "window=BASSO-ALTO: per un NES delta=-0x7FF0,window=0x8000-0xBFFF).\n"
           "  -t, --table TABELLA  la tabella TBL (obbligatoria); di nuovo, le tabelle a cui\n"
           "                       passa una tabella standard (!XX=NOME,N)\n"
           "  --table-format auto|standard|tblextract\n"
           "                       come leggere la tabella: standard, come la leggono gli\n"
           "                       editor esadecimali e Atlas; auto (se manca): standard\n"
           "                       se ha una riga che si legge solo cosi'; con --insert,\n"
           "                       come dice lo script\n"
           "  -o, --output FILE    lo script; - o nessuno: lo standard output\n"
           "  -a, --append         aggiunge allo script invece di sostituirlo\n"
           "  -e, --editable       lo script modificabile, che si puo' rileggere\n"
           "                       (sempre, con una tabella di puntatori)\n"
           "  --keep-original      nello script modificabile, il testo originale sopra\n"
           "                       ogni stringa, in righe di commento //\n"
           "  -q, --quiet          non dice alla fine quanto ha scritto\n"
           "\n"
           "Con --insert rimette nell'IMMAGINE lo SCRIPT modificabile, tradotto, e scrive la\n"
           "NUOVA immagine (-o; puo' essere l'IMMAGINE stessa), solo se tutto riesce. I testi\n"
           "rimasti come li ha scritti l'estrazione tengono i loro byte; gli altri si codificano\n"
           "con meno byte possibile. Una stringa che entra dove stava resta li'; le altre\n"
           "vanno dove tutti i loro puntatori arrivano: nei byte liberati, poi negli spazi\n"
           "--space, e i puntatori si riscrivono. Se esce con 0, la nuova immagine,\n"
           "estratta con le tabelle e i blocchi dello script, ne rida' i testi.\n"
           "  --space INIZIO-FINE  altro spazio per le stringhe (FINE esclusa)\n"
           "  --fill XX            il byte che riempie i byte liberati che restano (00)\n"
           "  --force              inserisce anche in un'immagine, o con una tabella,\n"
           "                       diversa da quella dello script\n"
           "Esce con 0 se tutto e' andato bene, 1 per un file o un blocco, 2 per gli\n"
           "argomenti.\n"
           "\n"
           "Opzioni:\n"
#ifdef _WIN32
           "  -h, --help, /?  mostra questo aiuto ed esce\n"
           "  --version       mostra la versione ed esce\n"
           "\n"
           "Il manuale completo e' README.md, accanto al programma.\n";
#else
           "  -h, --help  mostra questo aiuto ed esce\n"
           "  --version   mostra la versione ed esce\n"
           "\n"
           "Il manuale completo: man tblextract\n";
#endif
}
