// Matches per second of a few typical patterns over the lines of a text:
// the file named on the command line, or a generated one. Each pattern is
// run over every line for about half a second; the rate is lines matched
// against per second, so a change to the compiler or matcher shows its cost.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "regex/regexp.h"
#include "values/search.h"

namespace {

std::vector<std::string> generated_lines() {
    static const char *const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                                        "error", "warning", "2026-12-27", "12:48:20", "user@example.org",
                                        "GET", "/index.html", "200", "404", "Mozilla/5.0", "vosk"};
    std::vector<std::string> lines;
    unsigned seed = 1;
    for (int i = 0; i < 20000; i++) {
        std::string line;
        int n = 4 + static_cast<int>(seed % 12);
        for (int w = 0; w < n; w++) {
            seed = seed * 1103515245u + 12345u;
            line += words[(seed >> 16) % (sizeof words / sizeof *words)];
            line += ' ';
        }
        line += '\n';
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> lines;
    if (argc > 1) {
        std::ifstream in(argv[1]);
        for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    }
    if (lines.empty()) lines = generated_lines();

    const char *patterns[] = {"error", "^GET", "\\d+:\\d+:\\d+", "(\\w+)@(\\w+)\\.org", "fox.*dog",
                              "[A-Z][a-z]+/\\d", "(a|b|c)+x", "WARNING", "nomatchanywhere",
                              " 404 |lazy cat", "(GET|PUT) /index", "Warning|Fatal"};
    const int folds[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
    printf("%-24s %12s %10s\n", "pattern", "lines/s", "matched");
    for (size_t p = 0; p < sizeof patterns / sizeof *patterns; p++) {
        std::string text = patterns[p];
        REGEXP *r = rx_compile(text.data(), text.data() + text.size(), folds[p]);
        long runs = 0, matched = 0;
        auto t0 = std::chrono::steady_clock::now();
        double elapsed = 0;
        while (elapsed < 0.5) {
            for (auto &line : lines) {
                char *s = line.data();
                matched += rx_exec(r, s, s + line.size(), s, 0, nullptr, 1);
                runs++;
            }
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        printf("%-24s %12.0f %9.1f%%\n", patterns[p], runs / elapsed, 100.0 * matched / runs);
        rx_free(r);
    }
    return 0;
}
