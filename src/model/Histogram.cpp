/*
 * Counts camera frames into 256-bin channels and draws them as histogram plots. The frame thread
 * counts each frame with no lock held, then hands the result over as "pending" under the bins
 * lock; a render or a channel getter on another thread then promotes pending to "current" and
 * reads from it. The render copies the three display settings under their own lock, turns the
 * current bins into display values (plain or logarithmic), and draws one or three channel plots
 * with drawChannel. A request flag and a time gate let the frame thread decide when the next count
 * is worth making.
 */
#include "model/Histogram.h"

#include "app/Clock.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "kyrgx/Graphics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fs = std::filesystem;

namespace app {

namespace {

constexpr int kRed = 0;
constexpr int kGreen = 1;
constexpr int kBlue = 2;
constexpr int kGray = 3;
// 256 bins per channel, so channel c starts at offset c * 256 in every four-channel array.
constexpr int kBinCount = HistogramBins::kChannelSize;

struct ChannelColors {
    kyrgx::Color fill;
    kyrgx::Color line;
};

// One row per channel, indexed by kRed, kGreen, kBlue and kGray in that order; each row holds the
// fill colour followed by the line colour.
constexpr ChannelColors kColors[4] = {
    {{160, 0, 0, 255}, {200, 0, 0, 255}},
    {{0, 120, 0, 255}, {0, 160, 0, 255}},
    {{8, 32, 196, 255}, {16, 64, 224, 255}},
    {{128, 128, 128, 255}, {128, 128, 128, 255}},
};

// The colour of the full-height markers drawn over empty bins when showZeros is set.
constexpr kyrgx::Color kZeroMarker{196, 196, 64, 255};

int channel_max(const float* values)
{
    // The float maximum is truncated, so a channel whose largest value is below 1 gives 0, and
    // drawChannel then draws it flat.
    return static_cast<int>(*std::max_element(values, values + kBinCount));
}

bool is_mono(int format)
{
    // Only these two formats switch the dock to "Grayscale" in render.
    return format == static_cast<int>(kyrgx::PixelFormat::MONO8) ||
           format == static_cast<int>(kyrgx::PixelFormat::MONO16);
}

} // namespace

Histogram::Histogram() : clock_(steady_ms)
{
    // The three settings are registered under these names, which are the keys of the histogram
    // settings file; changing a name stops an existing file from applying to it.
    showZeros_ = addBool(L"showZeros", false);
    channels_ = addList(L"channels", {L"RGB", L"R", L"G", L"B", L"Grayscale"}, L"RGB");
    displayMode_ = addList(L"displayMode", {L"Linear", L"Logarithmic"}, L"Linear");
}

Histogram::~Histogram() = default;

void Histogram::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

void Histogram::update(const kyr_kelvane::image_descriptor& frame)
{
    // Counting happens before the lock is taken, so the GUI thread is never blocked for the length
    // of a count; the lock only covers the pointer hand-over.
    HistogramBins counted;
    get_histogram(counted, frame);
    auto block = std::make_unique<HistogramBins>(counted);
    std::lock_guard lock(binsMutex_);
    pending_ = std::move(block);
    pendingFormat_ = static_cast<int>(frame.format);
}

void Histogram::swapPendingLocked()
{
    // With nothing pending, current keeps the last counted bins, so a render between frames
    // redraws the same data.
    if (!pending_)
        return;
    current_ = std::move(pending_);
    currentFormat_ = pendingFormat_;
}

void Histogram::swapPending()
{
    std::lock_guard lock(binsMutex_);
    swapPendingLocked();
}

std::vector<float> Histogram::channel(int index)
{
    // The flag is raised even when no bins exist yet, so the first call asks the frame thread for
    // a count.
    requested_.store(true, std::memory_order_release);
    std::lock_guard lock(binsMutex_);
    swapPendingLocked();
    if (!current_)
        return std::vector<float>(kBinCount, 0.0f);
    // index selects the block: 3 (gray) starts at value 768 and ends before 1024.
    const float* first = current_->values.data() + index * kBinCount;
    return std::vector<float>(first, first + kBinCount);
}

std::vector<float> Histogram::redChannel()
{
    return channel(kRed);
}
std::vector<float> Histogram::greenChannel()
{
    return channel(kGreen);
}
std::vector<float> Histogram::blueChannel()
{
    return channel(kBlue);
}
std::vector<float> Histogram::grayChannel()
{
    return channel(kGray);
}

std::wstring Histogram::channels() const
{
    return channels_->value();
}
std::wstring Histogram::displayMode() const
{
    return displayMode_->value();
}
bool Histogram::showZeros() const
{
    return showZeros_->value();
}

void Histogram::setChannels(std::wstring value)
{
    std::lock_guard lock(settingsMutex_);
    channels_->setValue(value);
}

void Histogram::setDisplayMode(std::wstring value)
{
    std::lock_guard lock(settingsMutex_);
    displayMode_->setValue(value);
}

void Histogram::setShowZeros(bool value)
{
    std::lock_guard lock(settingsMutex_);
    showZeros_->setValue(value);
}

bool Histogram::takeRequest()
{
    return requested_.exchange(false, std::memory_order_acq_rel);
}

bool Histogram::updateDue()
{
    const int64_t now = clock_();
    const int64_t last = lastUpdate_.load(std::memory_order_relaxed);
    // The subtraction is done unsigned, so the test is the elapsed time against the interval; with
    // last at 200 and now at 250 the gap of 50 is under 100 and no update is due.
    if (static_cast<uint64_t>(now) - static_cast<uint64_t>(last) < static_cast<uint64_t>(kUpdateInterval))
        return false;
    lastUpdate_.store(now, std::memory_order_relaxed);
    return true;
}

void Histogram::render(kyrgx::Graphics& g, int x, int y, int width, int height)
{
    std::wstring mode;
    std::wstring chosen;
    bool zeros = false;
    {
        // All three settings are read in one locked block, so the plot is drawn with one
        // consistent set even if a setter runs at the same time.
        std::lock_guard lock(settingsMutex_);
        mode = displayMode_->value();
        chosen = channels_->value();
        zeros = showZeros_->value();
    }

    bool haveBins = false;
    int format = 0;
    {
        std::lock_guard lock(binsMutex_);
        swapPendingLocked();
        if (current_) {
            haveBins = true;
            format = currentFormat_;
            // Any mode other than "Linear" is drawn as logarithmic.
            if (mode == L"Linear") {
                display_ = current_->values;
            } else {
                static const double kLogBase = std::log(1.1);
                for (size_t i = 0; i < display_.size(); ++i) {
                    const float v = current_->values[i];
                    display_[i] =
                        v > 1.0f ? static_cast<float>(std::log(static_cast<double>(v)) / kLogBase) : v;
                }
            }
        }
    }
    if (haveBins) {
        hasDisplay_ = true;
        // The channel choice is forced to "Grayscale" only when the format differs from the one
        // last rendered, so a channel the user picks afterwards stays until the format changes
        // again.
        if (format != renderFormat_) {
            renderFormat_ = format;
            if (is_mono(format)) {
                std::lock_guard lock(settingsMutex_);
                channels_->setValue(L"Grayscale");
            }
        }
    }

    // display_ outlives the call, so a render with no new bins redraws the values it drew last.
    const float* values = display_.data();
    g.pushTransform();
    g.transform(1, 0, 0, 1, static_cast<float>(x), static_cast<float>(y));
    auto plot = [&](int channel, float offset, int plotHeight, int max) {
        drawChannel(g, values + channel * kBinCount, kColors[channel].fill, kColors[channel].line, 0.0f,
                    offset, width, plotHeight, max, zeros);
    };
    if (chosen == L"RGB") {
        // The three colour channels share one maximum so their heights can be compared; with a red
        // peak of 500 and a blue peak of 200, blue reaches two fifths of the height.
        const int max = std::max(
            {channel_max(values), channel_max(values + kBinCount), channel_max(values + 2 * kBinCount)});
        plot(kRed, 0.0f, height, max);
        // Plots are stacked downwards with kPlotGap pixels between them: with a height of 100,
        // green starts at 116 and blue at 232.
        plot(kGreen, static_cast<float>(height + kPlotGap), height, max);
        plot(kBlue, static_cast<float>(2 * (height + kPlotGap)), height - 1, max);
    } else if (chosen == L"R" || chosen == L"G" || chosen == L"B") {
        const int channel = chosen == L"R" ? kRed : (chosen == L"G" ? kGreen : kBlue);
        plot(channel, 0.0f, height, channel_max(values + channel * kBinCount));
    } else {
        plot(kGray, 0.0f, height, channel_max(values + kGray * kBinCount));
    }
    g.popTransform();
}

void Histogram::drawChannel(kyrgx::Graphics& g, const float* values, kyrgx::Color fill, kyrgx::Color line,
                            float x, float y, int width, int height, int max, bool showZeros)
{
    // Nothing to scale across fewer than two columns.
    if (!hasDisplay_ || width < 2)
        return;
    g.setBlendMode(1);
    g.setLineWidth(1.0f);
    g.pushTransform();
    g.transform(1, 0, 0, 1, x, y);

    // step spreads the 256 bins across the width so that the first column reads bin 0 and the last
    // reads bin 255; at a width of 511 the step is 0.5.
    const float step = 255.0f / static_cast<float>(width - 1);
    std::vector<int> top(static_cast<size_t>(width));
    float p = 0.0f;
    for (int i = 0; i < width; ++i, p += step) {
        const int i0 = std::min(static_cast<int>(p), kBinCount - 1);
        const int i1 = std::min(i0 + 1, kBinCount - 1);
        const float f = p - static_cast<float>(i0);
        // Each column interpolates between its two neighbouring bins: at p = 1.5 it takes bin 1
        // plus half the difference to bin 2. The difference and the base value are each truncated
        // before they are added.
        const int v = static_cast<int>((values[i1] - values[i0]) * f) + static_cast<int>(values[i0]);
        // No counts at all: the plot lies flat on its base line.
        top[i] = max > 0 ? height - static_cast<int>(static_cast<float>(v) / static_cast<float>(max) *
                                                     static_cast<float>(height))
                         : height;
    }
    for (int i = 0; i < width; ++i) {
        // j clamps to the last column, so the final line segment has zero length and never reads
        // past top.
        const int j = std::min(i + 1, width - 1);
        g.setColor(fill);
        g.setAlpha(0.5f);
        g.fillRect(i, top[i], 1, std::max(1, height - top[i]));
        g.setColor(line);
        g.setAlpha(1.0f);
        g.drawLine(static_cast<float>(i), static_cast<float>(top[i]), static_cast<float>(j),
                   static_cast<float>(top[j]));
        // A one-pixel base mark is drawn under every column, so the width of the plot stays
        // visible even where the counts are zero.
        g.fillRect(i, height, 1, 1);
    }
    if (showZeros) {
        g.setColor(kZeroMarker);
        p = 0.0f;
        for (int i = 0; i < width; ++i, p += step)
            if (values[std::min(static_cast<int>(p), kBinCount - 1)] < 1.0f)
                g.fillRect(i, 0, 1, height);
    }
    g.popTransform();
}

void Histogram::load(const fs::path& path)
{
    if (!fs::exists(path)) // throws the file system's error when the status cannot be read
        return;
    const std::wstring file = path_to_wide(path);
    const std::string text = read_settings_file(file);
    // An empty file is skipped, so the settings keep their defaults instead of being reset by an
    // empty parse.
    if (!text.empty())
        deserializeFile(file, text);
}

void Histogram::save(const fs::path& path)
{
    const std::string text = serialize();
    // An empty text is treated as a failure so that an empty file never replaces a valid one;
    // DeviceInstance catches this and logs it.
    if (text.empty())
        throw std::runtime_error("Histogram::save: the settings could not be serialised.");
    write_text_file(path_to_wide(path), text);
}

} // namespace app
