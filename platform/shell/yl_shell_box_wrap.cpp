#include "shell/yl_shell_box_wrap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The longest path: a cut steps back over a word no longer than it.
constexpr size_t k_longestWord = 4096;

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

// The first `cut` bytes of `text` and the mark of what is left out, wrapped.
std::string wrapCut(std::string_view text, size_t cut, int maxWidth, const YlShellBoxMeasure& width) {
    std::string kept(text.substr(0, cut));
    kept += " [cut: " + std::to_string(text.size() - cut) + " more bytes]";
    return ylShellBox_wrap(kept, maxWidth, width);
}

} // namespace

std::string ylShellBox_wrapLines(std::string_view text, int maxWidth, int maxLines, const YlShellBoxMeasure& width) {
    std::string whole = ylShellBox_wrap(text, maxWidth, width);
    const size_t most = size_t(std::max(1, maxLines));
    if (lineCount(whole) <= most) {
        return whole;
    }
    // The lines a cut needs grow with it: the longest that fits, by halves.
    size_t fitting = 0;
    size_t over = text.size();
    while (fitting + 1 < over) {
        const size_t middle = fitting + (over - fitting) / 2;
        if (lineCount(wrapCut(text, characterStart(text, middle), maxWidth, width)) <= most) {
            fitting = middle;
        } else {
            over = middle;
        }
    }
    const size_t longest = characterStart(text, fitting);
    size_t cut = longest;
    // A cut inside a word would leave a name that looks whole.
    for (size_t i = cut; i > 0 && cut - i <= k_longestWord; --i) {
        if (isBlank(text[i])) {
            cut = i;
            break;
        }
    }
    while (cut > 0 && isBlank(text[cut - 1])) {
        --cut;
    }
    std::string wrapped = wrapCut(text, cut, maxWidth, width);
    // A mark a digit longer can take a line more, where the longest cut did not.
    return lineCount(wrapped) <= most ? wrapped : wrapCut(text, longest, maxWidth, width);
}
