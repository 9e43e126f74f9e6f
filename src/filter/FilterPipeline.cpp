/*
 * Runs the enabled filters on each frame in their fixed order, with Converter steps added wherever
 * the source, a filter's output or the destination does not match what comes next. apply()
 * rebuilds the chain only when the source format, the destination format or the set of enabled
 * filters changes. build() picks each filter's kernel and sizes the scratch images, and
 * runFilters() then passes the frame through two scratch buffers in turn, reading the source in
 * the first step and writing the destination in the last.
 */
#include "filter/FilterPipeline.h"

#include "app/ProfileScope.h"
#include "filter/BrightnessContastFilter.h"
#include "filter/Converter.h"
#include "filter/InvertFilter.h"
#include "filter/PerspectiveFilter.h"
#include "filter/SobelFilter.h"

#include <algorithm>
#include <stdexcept>

namespace filter {

using kyr_kelvane::image_descriptor;
using kyrgx::PixelFormat;

// The push order is the processing order.
FilterPipeline::FilterPipeline()
{
    filters_.push_back(std::make_shared<InvertFilter>());
    filters_.push_back(std::make_shared<SobelFilter>());
    filters_.push_back(std::make_shared<BrightnessContastFilter>());
    filters_.push_back(std::make_shared<Perspective::PerspectiveFilter>());
    // enabled_ never holds more entries than filters_, so apply's refill on each frame stays
    // within this capacity.
    enabled_.reserve(filters_.size());
    lastEnabled_.reserve(filters_.size());
}

FilterPipeline::~FilterPipeline() = default;

std::vector<std::wstring> FilterPipeline::filterNames() const
{
    std::vector<std::wstring> names;
    for (const auto& f : filters_)
        names.push_back(f->name());
    return names;
}

std::vector<FilterPipeline::Step> FilterPipeline::chain() const
{
    std::vector<Step> steps;
    for (const auto& f : chain_)
        steps.push_back({f->name(), f->inputFormat(), f->outputFormat()});
    return steps;
}

void FilterPipeline::apply(const image_descriptor& source, const image_descriptor& destination)
{
    enabled_.clear();
    for (const auto& f : filters_)
        if (f->isEnabled())
            enabled_.push_back(f);

    // Compares the enabled filters by pointer identity and order.
    const bool rebuild =
        source.format != lastSource_ || destination.format != lastDestination_ || enabled_ != lastEnabled_;
    if (enabled_ != lastEnabled_)
        lastEnabled_ = enabled_;
    if (rebuild) {
        // Until a build succeeds there is no chain to fall back on: the
        // filters of the old one may have lost their kernels, and one of them
        // may have been switched off.
        lastSource_ = PixelFormat::NONE;
        lastDestination_ = PixelFormat::NONE;
        chain_.clear();
        // build can throw from addConverter; lastSource_ then stays NONE, so the next frame
        // rebuilds again.
        build(source.format, destination.format);
    }
    runFilters(chain_, source, destination);
    lastSource_ = source.format;
    lastDestination_ = destination.format;
}

void FilterPipeline::build(PixelFormat s, PixelFormat d)
{
    ++chainBuilds_;
    Chain chain;
    const size_t n = enabled_.size();
    if (n > 0) {
        const auto& first = enabled_[0];
        const std::vector<PixelFormat> inputs = first->supportedInputs();
        // A filter that takes the source format directly needs no converter; otherwise one is
        // added towards the first of its inputs that Converter can reach.
        if (std::find(inputs.begin(), inputs.end(), s) != inputs.end()) {
            first->selectKernel(s);
        } else {
            addConverter(chain, s, inputs);
            first->selectKernel(chain.back()->outputFormat());
        }
        // Each filter's output format depends on the kernel chosen in the previous pass, so the
        // chain grows strictly in order: filter, optional converter, next filter.
        for (size_t i = 1; i < n; ++i) {
            chain.push_back(enabled_[i - 1]);
            const PixelFormat f = enabled_[i - 1]->outputFormat();
            if (!enabled_[i]->selectKernel(f)) {
                addConverter(chain, f, enabled_[i]->supportedInputs());
                enabled_[i]->selectKernel(chain.back()->outputFormat());
            }
        }
        chain.push_back(enabled_[n - 1]);
        const PixelFormat out = enabled_[n - 1]->outputFormat();
        if (d != out)
            addConverter(chain, out, {d});
    }
    // Only outputs of steps before the last land in scratch buffers; a chain of one step leaves
    // widest at 0.
    int32_t widest = 0;
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        widest = std::max(widest, kyrgx::pixel_format_bytes(chain[i]->outputFormat()));
    bufferBytesPerPixel_ = widest;
    chain_ = std::move(chain);
}

void FilterPipeline::addConverter(Chain& chain, PixelFormat from, const std::vector<PixelFormat>& candidates)
{
    // Candidates are tried in their listed order, and the first that Converter accepts wins; when
    // none is accepted, the message names the last candidate, or NONE for an empty list.
    auto converter = std::make_shared<Converter>();
    for (PixelFormat c : candidates) {
        if (converter->selectKernel(from, c)) {
            chain.push_back(std::move(converter));
            return;
        }
    }
    const PixelFormat last = candidates.empty() ? PixelFormat::NONE : candidates.back();
    throw std::runtime_error("Failed to convert from " + kyrgx::pixel_format_name(from) + " to " +
                             kyrgx::pixel_format_name(last) + ". No suitable converter exists.");
}

void FilterPipeline::runFilters(const Chain& chain, const image_descriptor& source,
                                const image_descriptor& destination)
{
    app::ProfileScope scope("FilterPipeline::runFilters");
    // With no filter enabled the chain is empty and the destination is left unwritten.
    if (!formatsSupported() || chain.empty())
        return;
    // A single step reads the source and writes the destination directly, without scratch buffers.
    if (chain.size() == 1) {
        chain[0]->apply(source, destination);
        return;
    }
    const uint32_t w = source.width;
    const uint32_t h = source.height;
    // For example, 1920 × 1080 at 4 bytes per pixel gives 8294400 bytes for each buffer; scratch
    // images take the source's width and height.
    const size_t needed = static_cast<size_t>(w) * h * static_cast<size_t>(bufferBytesPerPixel_);
    if (w != cachedWidth_ || h != cachedHeight_ || bufferA_.size() < needed) {
        bufferA_ = kyrgx::PixelMemory(needed);
        bufferB_ = kyrgx::PixelMemory(needed);
        cachedWidth_ = w;
        cachedHeight_ = h;
    }
    const auto work_view = [&](PixelFormat format, uint8_t* data) {
        image_descriptor v;
        v.format = format;
        v.width = w;
        v.height = h;
        // Scratch rows are packed: width times bytes per pixel, with no padding.
        v.pitch = static_cast<int32_t>(w * static_cast<uint32_t>(kyrgx::pixel_format_bytes(format)));
        v.data = data;
        return v;
    };
    // Three steps run as source to A, A to B, then B to destination.
    uint8_t* written = nullptr; // the buffer the previous step wrote
    uint8_t* other = bufferA_.data();
    for (size_t i = 0; i < chain.size(); ++i) {
        const FilterBase& step = *chain[i];
        image_descriptor in = i == 0 ? source : work_view(step.inputFormat(), written);
        // The format is set from the step even for the source and destination descriptors.
        in.format = step.inputFormat();
        image_descriptor out = i + 1 == chain.size() ? destination : work_view(step.outputFormat(), other);
        out.format = step.outputFormat();
        chain[i]->apply(in, out);
        if (i + 1 < chain.size()) {
            written = other;
            other = other == bufferA_.data() ? bufferB_.data() : bufferA_.data();
        }
    }
}

} // namespace filter
