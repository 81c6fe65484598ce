// The command-interpreter stand-in, for lines handed to "/c" when COMSPEC
// names no existing program. DOS rules: the stages of a line split at `|`
// run one after another, each reading the previous one's output from a
// temporary file; `<`, `>` and `>>` redirect; double quotes group words and
// are removed. `$`, `%`, wildcards, `;` and `&&` mean nothing, so a name like
// "pp1234.$$$" is just a name.
#include "platform/platform.h"
#include "platform/chars.h"
#include "platform/dos/spawno.h"
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace spawno {
namespace {

struct Stage {
    std::vector<std::string> words;
    std::string in, out;
    bool has_in = false, has_out = false, append = false;
};

void say(const char *text) { (void)!write(2, text, std::strlen(text)); }

// Splits the line into stages; false on a syntax error.
bool parse(const char *line, std::vector<Stage> &stages) {
    stages.emplace_back();
    std::string word;
    bool in_word = false, quoted = false;
    char pending = 0;  // '<', '>' or 'A' (>>) waiting for its file name
    auto end_word = [&]() -> bool {
        if (!in_word) return true;
        Stage &st = stages.back();
        if (pending == '<') { st.in = word; st.has_in = true; }
        else if (pending) { st.out = word; st.has_out = true; st.append = pending == 'A'; }
        else st.words.push_back(word);
        pending = 0;
        word.clear();
        in_word = false;
        return true;
    };
    for (const char *p = line; *p; ++p) {
        char c = *p;
        if (c == '"') { quoted = !quoted; in_word = true; continue; }
        if (quoted) { word += c; continue; }
        if (chr_is_space(c)) { end_word(); continue; }
        if (c == '|' || c == '<' || c == '>') {
            end_word();
            if (pending) return false;  // a redirection without a file name
            if (c == '|') { stages.emplace_back(); continue; }
            if (c == '>' && p[1] == '>') { pending = 'A'; ++p; }
            else pending = c;
            continue;
        }
        word += c;
        in_word = true;
    }
    end_word();
    if (pending) return false;
    if (stages.size() > 1)
        for (const Stage &st : stages)
            if (st.words.empty()) return false;
    return true;
}

int open_out(const Stage &st) {
    return open(st.out.c_str(), O_WRONLY | O_CREAT | (st.append ? O_APPEND : O_TRUNC), 0666);
}

}  // namespace

int command_line(const char *line) {
    std::vector<Stage> stages;
    if (!parse(line, stages)) {
        say("Syntax error\n");
        return 1;
    }
    if (stages.size() == 1 && stages[0].words.empty()) {
        // Only redirections (or nothing): the output file is still made.
        if (stages[0].has_out) {
            int fd = open_out(stages[0]);
            if (fd < 0) { say("File creation error\n"); return 1; }
            close(fd);
        }
        return 0;
    }
    int status = 0;
    std::string previous;  // temporary file holding the previous stage's output
    for (size_t i = 0; i < stages.size(); ++i) {
        const Stage &st = stages[i];
        bool last = i + 1 == stages.size();
        std::string path = find_program(st.words[0].c_str());
        if (path.empty()) {
            say("Bad command or file name\n");
            status = 1;
            break;
        }
        int in_fd = -1, out_fd = -1;
        if (st.has_in) in_fd = open(st.in.c_str(), O_RDONLY);
        else if (!previous.empty()) in_fd = open(previous.c_str(), O_RDONLY);
        if ((st.has_in || !previous.empty()) && in_fd < 0) {
            say("File not found\n");
            status = 1;
            break;
        }
        // A stage that is not the last always gets a file for the next one
        // to read, empty when its own output went elsewhere.
        std::string next;
        if (!last) {
            if (char *name = plat_tempnam(nullptr, "pp")) {
                next = name;
                std::free(name);
                if (!st.has_out) out_fd = open(next.c_str(), O_WRONLY | O_TRUNC);
            }
        }
        if (st.has_out) out_fd = open_out(st);
        if ((st.has_out || !last) && (out_fd < 0 || (!last && next.empty()))) {
            if (out_fd >= 0) close(out_fd);
            if (in_fd >= 0) close(in_fd);
            if (!next.empty()) plat_temp_remove(next.c_str());
            say("File creation error\n");
            status = 1;
            break;
        }
        std::vector<char *> argv;
        for (const std::string &w : st.words) argv.push_back(const_cast<char *>(w.c_str()));
        argv.push_back(nullptr);
        status = run(path, argv.data(), in_fd, out_fd);
        if (in_fd >= 0) close(in_fd);
        if (out_fd >= 0) close(out_fd);
        if (!previous.empty()) plat_temp_remove(previous.c_str());
        previous = next;
        if (status == -1) {
            say("Bad command or file name\n");
            status = 1;
            break;
        }
    }
    if (!previous.empty()) plat_temp_remove(previous.c_str());
    return status;
}

int glob_line(const char *line) {
    static const char kName[] = "voskglob";
    size_t n = sizeof kName - 1;
    if (std::strncmp(line, kName, n) != 0 || (line[n] && !chr_is_space(line[n]))) return -2;
    std::string rest(line + n);
    std::string out;
    size_t gt = rest.rfind('>');
    if (gt != std::string::npos) {
        out = rest.substr(gt + 1);
        rest.erase(gt);
        while (!out.empty() && chr_is_space(out.front())) out.erase(0, 1);
        while (!out.empty() && chr_is_space(out.back())) out.pop_back();
    }
    std::vector<std::string> words{kName};
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : rest) {
        if (c == '"') { quoted = !quoted; in_word = true; continue; }
        if (!quoted && chr_is_space(c)) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        word += c;
        in_word = true;
    }
    if (in_word) words.push_back(word);
    std::string path = find_program(kName);
    if (path.empty()) {
        say("Bad command or file name\n");
        return 1;
    }
    int out_fd = -1;
    if (gt != std::string::npos) {
        out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out_fd < 0) {
            say("File creation error\n");
            return 1;
        }
    }
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = run(path, argv.data(), -1, out_fd);
    if (out_fd >= 0) close(out_fd);
    return status;
}

}  // namespace spawno
