#include "tools/hvnkeys/randomart.h"

#include <algorithm>
#include <array>

namespace hvntool {
namespace {

constexpr int kWidth = 17, kHeight = 9;
// Visit counts in rising order; the last two mark where the walk started and ended.
constexpr std::string_view kMarks = " .o+=*BOX@%&#/^SE";
constexpr int kStart = static_cast<int>(kMarks.size()) - 2, kEnd = kStart + 1;

// A border line with its label in the middle (left of the middle when it cannot be exact).
std::string Border(const std::string& label) {
    std::string line(kWidth, '-');
    size_t size = std::min(label.size(), static_cast<size_t>(kWidth));
    line.replace((kWidth - size) / 2, size, label.substr(0, size));
    return "+" + line + "+\n";
}

}  // namespace

std::string Randomart(const std::string& title, const std::string& digestName, const std::vector<uint8_t>& digest) {
    std::array<std::array<int, kHeight>, kWidth> board{};
    int x = kWidth / 2, y = kHeight / 2;
    for (uint8_t byte : digest) {
        for (int step = 0; step < 4; ++step, byte >>= 2) {
            x = std::clamp(x + ((byte & 1) ? 1 : -1), 0, kWidth - 1);
            y = std::clamp(y + ((byte & 2) ? 1 : -1), 0, kHeight - 1);
            // Counts stop below the two marks that are not counts.
            if (board[x][y] < kStart - 1) ++board[x][y];
        }
    }
    board[kWidth / 2][kHeight / 2] = kStart;
    board[x][y] = kEnd;
    std::string out = Border(title);
    for (int row = 0; row < kHeight; ++row) {
        out += '|';
        for (int col = 0; col < kWidth; ++col) out += kMarks[static_cast<size_t>(board[col][row])];
        out += "|\n";
    }
    return out + Border("[" + digestName + "]");
}

}  // namespace hvntool
