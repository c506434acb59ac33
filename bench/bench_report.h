#pragma once
// The line every benchmark prints for scripts/bench's table: a figure, the reference it is set
// against (measured in the same run), their ratio and the figure's target. Tab-separated after
// the word "figure" so the script can pick the lines out of the rest of the output.

#include <cstdio>
#include <string>

namespace teq::bench {

struct Measure {
    double value = 0;
    std::string unit;  // "ms", "req/s", "MiB"
};

inline std::string describe(const Measure& measure)
{
    char text[64];
    std::snprintf(text, sizeof text, measure.value < 10 ? "%.2f %s" : "%.0f %s", measure.value, measure.unit.c_str());
    return text;
}

// `what` names the figure; `against` names the reference. The ratio is figure ÷ reference.
inline void reportFigure(const std::string& what, const Measure& figure, const std::string& against,
                         const Measure& reference, const std::string& target)
{
    const std::string ratio = reference.value > 0 ? [&] {
        char text[32];
        std::snprintf(text, sizeof text, "%.2fx", figure.value / reference.value);
        return std::string(text);
    }() : std::string("-");
    std::printf("figure\t%s\t%s\t%s (%s)\t%s\t%s\n", what.c_str(), describe(figure).c_str(),
                describe(reference).c_str(), against.c_str(), ratio.c_str(), target.c_str());
    std::fflush(stdout);
}

// A figure with nothing to set it against.
inline void reportFigure(const std::string& what, const Measure& figure, const std::string& target)
{
    std::printf("figure\t%s\t%s\t-\t-\t%s\n", what.c_str(), describe(figure).c_str(), target.c_str());
    std::fflush(stdout);
}

}  // namespace teq::bench
