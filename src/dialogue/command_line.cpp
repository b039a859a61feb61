/*
 * Decides from the arguments whether to run the dialogue, print the help or version, or refuse.
 * Help and version are accepted just as the sole argument, and everything else is refused with the
 * first argument that does not belong. It also holds the help text.
 */
#include "dialogue/command_line.h"

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {ProgramAction::Dialogue, ""};
    const std::string& first = arguments[0];
    bool help = first == "--help" || first == "-h";
#ifdef _WIN32
    help = help || first == "/?";
#endif
    if (arguments.size() == 1 && help) return {ProgramAction::Help, ""};
    if (arguments.size() == 1 && first == "--version") return {ProgramAction::Version, ""};
    // A lone help or version argument has returned above, so if the first one is either of these
    // there is a second to blame: "--help x" names "x". Otherwise the first is the stray one, so
    // "x --help" names "x" as well.
    const std::string& stray = help || first == "--version" ? arguments[1] : first;
    return {ProgramAction::Refused, "tblextract: argomento non riconosciuto: " + stray};
}

std::string usage_text() {
    // The statement ends inside the conditional part, so both branches need their own semicolon.
    // The /? form is listed just where the parser above accepts it.
    return "Uso: tblextract\n"
           "     tblextract --help | --version\n"
           "\n"
           "Estrae il testo (lo script) di un gioco da un blocco del suo file immagine,\n"
           "attraverso una tabella TBL che descrive la codifica del testo, e lo scrive\n"
           "in un file .txt. Alla fine dice quanti caratteri, sezioni e messaggi ha scritto.\n"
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
