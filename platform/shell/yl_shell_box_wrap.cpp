#include "shell/yl_shell_box_wrap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The end of the UTF-8 sequence that starts at `at`.
size_t characterEnd(std::string_view text, size_t at) {
    size_t end = at + 1;
    while (end < text.size() && (uint8_t(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return end;
}

// The parts of `word` that each end after a '/' (the last one need not).
std::vector<std::string_view> pathParts(std::string_view word) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t slash = word.find('/'); slash != std::string_view::npos; slash = word.find('/', slash + 1)) {
        parts.push_back(word.substr(start, slash + 1 - start));
        start = slash + 1;
    }
    if (start < word.size()) {
        parts.push_back(word.substr(start));
    }
    return parts;
}

class Wrapper {
public:
    Wrapper(int maxWidth, const YlShellBoxMeasure& width) : m_maxWidth(maxWidth), m_width(width) {}

    void paragraph(std::string_view text) {
        // A word keeps the spaces before it, but those that start the paragraph
        // are its own.
        size_t at = 0;
        bool first = true;
        while (at < text.size()) {
            const size_t wordStart = first ? at : text.find_first_not_of(' ', at);
            if (wordStart == std::string_view::npos) {
                break; // spaces that end the paragraph are dropped
            }
            const size_t wordEnd =
                std::min(text.find(' ', text.find_first_not_of(' ', wordStart)), text.size());
            word(text.substr(at, wordStart - at), text.substr(wordStart, wordEnd - wordStart));
            at = wordEnd;
            first = false;
        }
        m_out += m_line;
        m_line.clear();
    }

    std::string take() { return std::move(m_out); }

private:
    bool fits(std::string_view text) const { return m_width(text) <= m_maxWidth; }

    // Adds `piece` after `gap` on the line, or alone on an empty line, where it fits.
    bool place(std::string_view gap, std::string_view piece) {
        if (m_line.empty()) {
            if (!fits(piece)) {
                return false;
            }
            m_line.assign(piece);
            return true;
        }
        std::string candidate = m_line;
        candidate.append(gap).append(piece);
        if (!fits(candidate)) {
            return false;
        }
        m_line = std::move(candidate);
        return true;
    }

    // Ends the line and starts the next with `piece`.
    void breakBefore(std::string_view piece) {
        if (!m_line.empty()) {
            m_out += m_line;
            m_out += '\n';
        }
        m_line.assign(piece);
    }

    void word(std::string_view gap, std::string_view text) {
        if (place(gap, text)) {
            return;
        }
        if (!m_line.empty() && fits(text)) {
            breakBefore(text);
            return;
        }
        // Too wide for a line of its own: it follows on from the line.
        for (std::string_view part : pathParts(text)) {
            if (place(gap, part)) {
                gap = {};
                continue;
            }
            if (!m_line.empty() && fits(part)) {
                breakBefore(part);
                gap = {};
                continue;
            }
            for (size_t at = 0; at < part.size();) {
                const size_t end = characterEnd(part, at);
                const std::string_view character = part.substr(at, end - at);
                if (!place(gap, character)) {
                    breakBefore(character);
                }
                gap = {};
                at = end;
            }
        }
    }

    const int m_maxWidth;
    const YlShellBoxMeasure& m_width;
    std::string m_out;
    std::string m_line;
};

} // namespace

std::string ylShellBox_wrap(std::string_view text, int maxWidth, const YlShellBoxMeasure& width) {
    Wrapper wrapper(maxWidth, width);
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find('\n', at);
        std::string_view paragraph =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!paragraph.empty() && paragraph.back() == '\r') {
            paragraph.remove_suffix(1);
        }
        wrapper.paragraph(paragraph);
        if (end == std::string_view::npos) {
            break;
        }
        out += wrapper.take();
        out += '\n';
        at = end + 1;
    }
    out += wrapper.take();
    return out;
}

namespace {

size_t lineCount(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n')) + 1;
}

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The start of the UTF-8 sequence that holds the byte at `at`.
size_t characterStart(std::string_view text, size_t at) {
    while (at > 0 && at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80) {
        --at;
    }
    return at;
}

// The mark after a cut at `at`: a line's start takes it without its blank.
std::string mark(std::string_view text, size_t at, size_t leftOut) {
    const bool startsLine = at == 0 || text[at - 1] == '\n';
    return (startsLine ? "[cut: " : " [cut: ") + std::to_string(leftOut) + " more bytes]";
}

// A word that starts with '/' or '~', or holds two '/'. One '/' alone, as in
// "and/or", makes no path.
bool isPath(std::string_view word) {
    if (!word.empty() && (word.front() == '/' || word.front() == '~')) {
        return true;
    }
    const size_t slash = word.find('/');
    return slash != std::string_view::npos && word.find('/', slash + 1) != std::string_view::npos;
}

// The word around the byte at `at` (or before it, where `at` ends the word).
std::string_view wordAround(std::string_view text, size_t at) {
    size_t start = at;
    while (start > 0 && !isBlank(text[start - 1])) {
        --start;
    }
    size_t end = at;
    while (end < text.size() && !isBlank(text[end])) {
        ++end;
    }
    return text.substr(start, end - start);
}

// The start of the piece that holds the byte before `at`: its word, or its
// part of a path after a '/'.
size_t pieceStart(std::string_view text, size_t at) {
    const bool path = isPath(wordAround(text, at));
    while (at > 0 && !isBlank(text[at - 1]) && !(path && text[at - 1] == '/')) {
        --at;
    }
    return at;
}

class Cutter {
public:
    Cutter(std::string_view text, int maxWidth, size_t most, const YlShellBoxMeasure& width)
        : m_text(text), m_maxWidth(maxWidth), m_most(most), m_width(width) {}

    // The text cut where the lines run out, or the middle of the path they
    // run out in, so that its end, where a message says the cause, stays.
    std::string cut() const {
        // The lines a cut needs grow with it: the longest that fits, by halves.
        size_t fitting = 0;
        size_t over = m_text.size();
        while (fitting + 1 < over) {
            const size_t middle = fitting + (over - fitting) / 2;
            if (fits(headCut(characterStart(m_text, middle)))) {
                fitting = middle;
            } else {
                over = middle;
            }
        }
        const size_t longest = characterStart(m_text, fitting);
        std::string middle;
        if (middleCut(longest, &middle)) {
            return middle;
        }
        const size_t cut = withoutBlanksBefore(longest);
        std::string wrapped = headCut(cut);
        // A word that fits a line, or a path's part, cut inside goes whole
        // where that loses no line.
        const size_t whole = withoutBlanksBefore(pieceStart(m_text, cut));
        if (cut == longest && cut < m_text.size() && !isBlank(m_text[cut]) && whole > 0 && whole < cut) {
            std::string shorter = headCut(whole);
            if (lineCount(shorter) == lineCount(wrapped)) {
                return shorter;
            }
        }
        return wrapped;
    }

private:
    bool fits(const std::string& wrapped) const { return lineCount(wrapped) <= m_most; }

    // Line breaks stay, so that a mark after them starts a line of its own.
    size_t withoutBlanksBefore(size_t at) const {
        while (at > 0 && isBlank(m_text[at - 1]) && m_text[at - 1] != '\n') {
            --at;
        }
        return at;
    }

    // The first `cut` bytes and the mark of the rest, wrapped.
    std::string headCut(size_t cut) const {
        return ylShellBox_wrap(std::string(m_text.substr(0, cut)) + mark(m_text, cut, m_text.size() - cut),
                               m_maxWidth, m_width);
    }

    // The text without `leftOut` bytes of the middle of the path at
    // [start, end), an ellipsis in their place, and the mark, wrapped.
    std::string pathCut(size_t start, size_t end, size_t leftOut) const {
        const size_t kept = end - start - leftOut;
        const size_t headEnd = characterStart(m_text, start + kept / 2);
        const size_t tailStart = std::max(headEnd, characterStart(m_text, end - (kept - kept / 2)));
        std::string text(m_text.substr(0, headEnd));
        text += "\xE2\x80\xA6";
        text.append(m_text.substr(tailStart));
        return ylShellBox_wrap(text + mark(m_text, m_text.size(), tailStart - headEnd), m_maxWidth, m_width);
    }

    // Where the cut at `at` falls inside a path, the least of its middle left
    // out that lets the rest fit.
    bool middleCut(size_t at, std::string* out) const {
        if (at == 0 || at >= m_text.size() || isBlank(m_text[at]) || isBlank(m_text[at - 1])) {
            return false;
        }
        const std::string_view word = wordAround(m_text, at);
        const size_t start = size_t(word.data() - m_text.data());
        const size_t end = start + word.size();
        if (!isPath(word) || !fits(pathCut(start, end, end - start))) {
            return false;
        }
        size_t fitting = end - start;
        size_t over = 0;
        while (over + 1 < fitting) {
            const size_t middle = over + (fitting - over) / 2;
            if (fits(pathCut(start, end, middle))) {
                fitting = middle;
            } else {
                over = middle;
            }
        }
        *out = pathCut(start, end, fitting);
        return true;
    }

    const std::string_view m_text;
    const int m_maxWidth;
    const size_t m_most;
    const YlShellBoxMeasure& m_width;
};

} // namespace

std::string ylShellBox_wrapLines(std::string_view text, int maxWidth, int maxLines, const YlShellBoxMeasure& width) {
    std::string whole = ylShellBox_wrap(text, maxWidth, width);
    const size_t most = size_t(std::max(1, maxLines));
    if (lineCount(whole) <= most) {
        return whole;
    }
    return Cutter(text, maxWidth, most, width).cut();
}
