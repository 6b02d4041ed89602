// rexeval: evaluates program texts in one interpreter made through rexhost's
// entry table, the way a host holding an interpreter does.
//
//   rexeval [--no-shortcuts] [--] [TEXT...]
//
// Without texts, each line of standard input is one text; a text that
// starts with "-" comes after "--" (before it, such an argument is an
// option). Exit status: 0 when every text was evaluated (a text that dies
// still is: its $@ is printed), 1 when none could be (the module could not
// be loaded, or no interpreter made), 2 for a usage error, 3 when the host
// stops on a fatal error.
// Input bytes may be
// written as %HH; for each text one line is printed: the text the eval entry
// returns, a TAB, and the text of $@, both with the bytes 0x00-0x1F,
// 0x7F-0xFF and '%' written as %HH; a text that gives no result (an exit,
// the backtracking guard's stop, no memory) prints an empty one and says so
// on standard error. What the interpreter writes to its captured streams
// goes to standard error in the host log's form.
//
// --no-shortcuts runs every match with the engine's shortcuts off, which
// must not change an answer.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/prxabi.h"
#include "hostsim/hostsim.h"

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]);
            int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string escape(const char* p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x7F || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void print_usage(FILE* to)
{
    std::fprintf(to,
                 "usage: rexeval [--no-shortcuts] [--] [TEXT...]\n"
                 "  Evaluates each TEXT (or each line of standard input) in one interpreter and\n"
                 "  prints the result, a TAB and $@, with control bytes, bytes above 0x7E and\n"
                 "  '%%' written as %%HH. Input may use the same escapes.\n"
                 "  --no-shortcuts  every match runs with the engine's shortcuts off (every\n"
                 "              start tried in turn, every try of a repeat made)\n"
                 "  --  ends the options: a TEXT that starts with - follows it\n"
                 "  Exit status: 0 when every text was evaluated (one that dies too), 1 when\n"
                 "  none could be (the module could not be loaded, or no interpreter made), 2\n"
                 "  for a usage error, 3 when the host stops on a fatal error.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> texts;
    bool no_shortcuts = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            print_usage(stdout);
            return 0;
        }
        if (a == "--no-shortcuts") {
            no_shortcuts = true;
        } else if (a == "--") {
            for (i++; i < argc; i++)
                texts.push_back(unescape(argv[i]));
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "rexeval: unknown option %s\n", argv[i]);
            print_usage(stderr);
            return 2;
        } else {
            texts.push_back(unescape(a));
        }
    }

    hostsim::Host& h = hostsim::host();
    h.echo = &std::cerr;
    h.fatal_exits = true;
    h.lean();
    hostsim::buffer_output();
    hostsim::LoadedModule* mod = h.load("REXHOST ");
    const rexhost_entry_table* table = nullptr;
    if (mod && mod->initialised) {
        HostEntry* group = h.vec.groups[REXHOST_GROUP];
        if (group)
            table = rexhost_table_of(group);
    }
    if (!table) {
        std::fprintf(stderr, "rexeval: the module rexhost could not be loaded\n");
        return 1;
    }
    host_task* task = &h.main_task()->handle;
    PERLGCB* interp = table->interp_create(task);
    if (!interp) {
        std::fprintf(stderr, "rexeval: no interpreter could be made\n");
        return 1;
    }
    set_engine_shortcuts_off(interp, no_shortcuts);
    table->report_notes(task, interp, "REXEVAL");
    table->report_errors(task, interp, "REXEVAL");

    int64_t count = 0;
    auto one = [&](const std::string& text) {
        count++;
        const char* result = table->eval_text(interp, text.c_str(), 0);
        // No text at all, not an empty one: the evaluation was stopped
        // before it had a value. Said apart, or it would read as "".
        if (!result)
            std::fprintf(stderr,
                         "rexeval: text %lld gave no result: the evaluation was stopped (an exit, the "
                         "backtracking guard or no memory)\n",
                         static_cast<long long>(count));
        const char* err = nullptr;
        int64_t err_len = 0;
        table->get_sv_text(interp, "@", &err, &err_len);
        std::string line = result ? escape(result, std::strlen(result)) : std::string();
        line += '\t';
        line += err ? escape(err, static_cast<size_t>(err_len)) : std::string();
        std::printf("%s\n", line.c_str());
        table->report_notes(task, interp, "REXEVAL");
        table->report_errors(task, interp, "REXEVAL");
    };

    if (texts.empty()) {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            one(unescape(line));
        }
    } else {
        for (const std::string& t : texts)
            one(t);
    }
    table->interp_destroy(interp, task);
    std::fflush(stdout);
    return 0;
}
