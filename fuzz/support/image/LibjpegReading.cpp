#include "image/LibjpegReading.h"

#include "image/ImageOracle.h"

// clang-format off
#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

namespace quorel::fuzz::image {

namespace {

struct JpegFailure {
    jpeg_error_mgr manager;
    jmp_buf jump;
    JpegRead* read;
};

void jpeg_fail(j_common_ptr info)
{
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    char message[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, message);
    failure->read->error = message;
    failure->read->errorCode = info->err->msg_code;
    longjmp(failure->jump, 1);
}

// Level -1 is a warning; the others are traces. When the first warning of
// corrupt image data is data cut short in the one scan of a sequential
// frame, which libjpeg decodes and gives out a row of coding units at a
// time (the rest of the scan from zeros), the rows above the units' row are
// the file's, less the last one or two (as sampled highest) that the
// upsampling mixes with the row below.
void jpeg_message(j_common_ptr info, int level)
{
    if (level != -1)
        return;
    JpegRead& read = *reinterpret_cast<JpegFailure*>(info->err)->read;
    const int code = info->err->msg_code;
    const bool sound = !corrupt_image_data(read);
    read.warnings.push_back(code);
    if (!sound || !corrupt_image_data(read))
        return;
    read.rowsBeforeDamage = -1;
    if (code != JWRN_HIT_MARKER || !info->is_decompressor)
        return;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (!decompress->progressive_mode && decompress->input_scan_number == 1 &&
        decompress->comps_in_scan == decompress->num_components &&
        decompress->output_scanline < decompress->output_height)
        read.rowsBeforeDamage = std::max(0, (static_cast<int>(decompress->input_iMCU_row) * DCTSIZE - 1) *
                                                decompress->max_v_samp_factor);
}

// A file of more scans than any real one (a progressive JPEG has about ten)
// is not read on: libjpeg would spend minutes on it.
constexpr int kMostScans = 200;

void jpeg_progress(j_common_ptr info)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMostScans) {
        auto* failure = reinterpret_cast<JpegFailure*>(info->err);
        failure->read->result = JpegRead::Unjudged;
        failure->read->error = "more than " + std::to_string(kMostScans) + " scans";
        longjmp(failure->jump, 2);
    }
}

// The colours of a JPEG's components, by its colour markers (read as
// JpegColourMarkers says). A frame of three components is RGB when they are
// named R, G and B, or when an Adobe marker says so (transform 0) and no
// JFIF marker says YCbCr; else YCbCr. The first rule is the decoder's: a
// file with a JFIF marker and components named R, G, B says both, and is
// read as RGB. Four components are CMYK for Adobe transform 0, YCCK for 2,
// and otherwise YCbCr with a fourth component the decoder passes over.
enum class JpegColours { Grey, RGB, YCbCr, CMYK, YCCK, YCbCrAndOther };

JpegColours jpeg_colours(const jpeg_decompress_struct& info, const JpegColourMarkers& markers)
{
    if (info.num_components == 1)
        return JpegColours::Grey;
    const int adobe = markers.adobeTransform;
    if (info.num_components == 3) {
        const jpeg_component_info* c = info.comp_info;
        if ((c[0].component_id == 'R' && c[1].component_id == 'G' && c[2].component_id == 'B') ||
            (adobe == 0 && !markers.jfif))
            return JpegColours::RGB;
        return JpegColours::YCbCr;
    }
    return adobe == 0 ? JpegColours::CMYK : adobe == 2 ? JpegColours::YCCK : JpegColours::YCbCrAndOther;
}

// Sets the colour spaces libjpeg reads the components in and gives them as:
// RGB, grey or CMYK (libjpeg's conversions), or the components as coded
// (native).
void set_colour_spaces(jpeg_decompress_struct& info, JpegColours colours, bool native)
{
    switch (colours) {
    case JpegColours::Grey:
        info.jpeg_color_space = JCS_GRAYSCALE;
        info.out_color_space = JCS_GRAYSCALE;
        return;
    case JpegColours::RGB:
    case JpegColours::YCbCr:
        info.jpeg_color_space = colours == JpegColours::RGB ? JCS_RGB : JCS_YCbCr;
        info.out_color_space = native ? info.jpeg_color_space : JCS_RGB;
        return;
    case JpegColours::CMYK:
        info.jpeg_color_space = JCS_CMYK;
        info.out_color_space = JCS_CMYK;
        return;
    case JpegColours::YCCK:
    case JpegColours::YCbCrAndOther:
        info.jpeg_color_space = JCS_YCCK;
        info.out_color_space = native ? JCS_YCCK : JCS_CMYK;
        return;
    }
}

// Decodes the file's pixels into samples (rows holds a pointer to each row
// after it), the chroma upsampled by triangle filter (fancy) or by repeating
// each sample.
void read_pixels(jpeg_decompress_struct& info, const std::string& bytes, JpegColours colours, bool native,
                 bool fancy, std::vector<uint8_t>& samples, std::vector<JSAMPROW>& rows)
{
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    set_colour_spaces(info, colours, native);
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = fancy ? TRUE : FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    const auto width = static_cast<size_t>(info.output_width);
    const auto height = static_cast<size_t>(info.output_height);
    samples.resize(width * height * static_cast<size_t>(info.output_components));
    rows.resize(height);
    for (size_t y = 0; y < height; ++y)
        rows[y] = samples.data() + y * width * static_cast<size_t>(info.output_components);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows.data() + info.output_scanline,
                            info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
}

// How much a component moves each channel of the colours the decoder gives,
// at most: the conversion's weights (YCbCr to RGB), 1 for a colour of RGB,
// and for CMYK and YCCK the colour's and K's (each product with the other
// divided by 255).
double channel_weight(JpegColours colours, int channel, int component)
{
    static const double kYcc[3][3] = {{1, 0, 1.402}, {1, 0.344136, 0.714136}, {1, 1.772, 0}};
    switch (colours) {
    case JpegColours::Grey:
        return 1;
    case JpegColours::RGB:
    case JpegColours::CMYK:
        return component == channel || component == 3 ? 1 : 0;
    case JpegColours::YCbCr:
    case JpegColours::YCbCrAndOther:
        return component < 3 ? kYcc[channel][component] : 0;
    case JpegColours::YCCK:
        return component < 3 ? kYcc[channel][component] : 1;
    }
    return 1;
}

} // namespace

bool corrupt_data(const JpegRead& read)
{
    return std::any_of(read.warnings.begin(), read.warnings.end(), [](int code) {
        return code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM && code != JWRN_BOGUS_ICC;
    });
}

bool corrupt_image_data(const JpegRead& read)
{
    return std::any_of(read.warnings.begin(), read.warnings.end(), [](int code) {
        return code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM && code != JWRN_BOGUS_ICC &&
               code != JWRN_EXTRANEOUS_DATA && code != JWRN_JPEG_EOF;
    });
}

bool refused_for_huffman_table(const JpegRead& read)
{
    return read.result == JpegRead::Refused && read.errorCode == JERR_BAD_HUFF_TABLE;
}

JpegRead jpeg_read(const std::string& bytes, const JpegColourMarkers& markers, bool& coefficientsInRange)
{
    JpegRead result;
    JpegFailure failure{};
    failure.read = &result;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpeg_progress;
    std::vector<JSAMPROW> rows;
    std::vector<uint8_t> samples;
    std::vector<int> halfWidth; // the components the decoder upsamples 2:1 across alone
    if (const int jumped = setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        if (jumped == 1)
            result.result = JpegRead::Refused;
        result.rgba.clear();
        return result;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    // libjpeg decodes a scan whose Huffman table the file leaves undefined
    // with the standard tables, as streams of motion JPEG expect; a file has
    // a scan decode only with tables it defines. Each slot is an empty table
    // until the file defines it: a code read with one is corrupt data.
    for (JHUFF_TBL** slot : {info.dc_huff_tbl_ptrs, info.ac_huff_tbl_ptrs})
        for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
            slot[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&info));
            std::fill(std::begin(slot[i]->bits), std::end(slot[i]->bits), 0);
            std::fill(std::begin(slot[i]->huffval), std::end(slot[i]->huffval), 0);
        }

    // The coefficients, on their own pass.
    coefficientsInRange = true;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (!within_limits(info.image_width, info.image_height)) {
        result.result = JpegRead::Unjudged;
        result.error = "past the size limits";
        jpeg_destroy_decompress(&info);
        return result;
    }
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    for (int c = 0; c < info.num_components && coefficientsInRange; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const JQUANT_TBL* table = component.quant_table;
        if (!table)
            continue;
        for (JDIMENSION row = 0; row < component.height_in_blocks && coefficientsInRange; ++row) {
            JBLOCKARRAY blocks =
                info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
            for (JDIMENSION column = 0; column < component.width_in_blocks; ++column)
                for (int k = 0; k < DCTSIZE2; ++k) {
                    const long value = static_cast<long>(blocks[0][column][k]) * table->quantval[k];
                    if (value < -1024 || value > (k == 0 ? 1016 : 1023))
                        coefficientsInRange = false;
                }
        }
    }
    jpeg_abort_decompress(&info);
    result.warnings.clear();
    result.rowsBeforeDamage = -1;

    // The pixels.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    result.components = info.num_components;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const int lowWidth = static_cast<int>((info.image_width + 1) / 2);
        if (component.h_samp_factor * 2 == info.max_h_samp_factor &&
            component.v_samp_factor == info.max_v_samp_factor && lowWidth >= 2) {
            result.misweightedColumn = 2 * (lowWidth - 1);
            halfWidth.push_back(c);
        }
    }
    const JpegColours colours = jpeg_colours(info, markers);
    jpeg_abort_decompress(&info);
    if (result.misweightedColumn >= 0) {
        // The last two input samples of each such component, where libjpeg
        // repeats each. A component two samples wide libjpeg upsamples by
        // repeating them as well: then its value is the last sample, up to
        // |a - b| from the decoder's.
        const double spread = info.image_width > 4 ? 0.5 : 1;
        read_pixels(info, bytes, colours, true, false, samples, rows);
        const auto stride =
            static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components);
        const auto left =
            static_cast<size_t>(result.misweightedColumn - 2) * static_cast<size_t>(info.output_components);
        const auto right = left + 2 * static_cast<size_t>(info.output_components);
        result.misweightedSlack.resize(static_cast<size_t>(info.output_height) * 3);
        for (size_t y = 0; y < info.output_height; ++y)
            for (int k = 0; k < 3; ++k) {
                double slack = 0;
                for (const int c : halfWidth) {
                    const int a = samples[y * stride + left + static_cast<size_t>(c)];
                    const int b = samples[y * stride + right + static_cast<size_t>(c)];
                    slack += channel_weight(colours, k, c) * (std::abs(a - b) * spread + 1);
                }
                result.misweightedSlack[y * 3 + static_cast<size_t>(k)] = static_cast<int>(std::ceil(slack));
            }
        jpeg_abort_decompress(&info);
        result.warnings.clear();
        result.rowsBeforeDamage = -1;
    }
    read_pixels(info, bytes, colours, false, true, samples, rows);
    const auto width = static_cast<size_t>(info.output_width);
    const auto height = static_cast<size_t>(info.output_height);
    const auto channels = static_cast<size_t>(info.output_components);
    jpeg_destroy_decompress(&info);

    result.result = JpegRead::Taken;
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    result.rgba.resize(width * height * 4);
    const auto product = [](int a, int b) { return static_cast<uint8_t>((a * b + 127) / 255); };
    for (size_t i = 0; i < width * height; ++i) {
        const uint8_t* in = samples.data() + i * channels;
        uint8_t* out = result.rgba.data() + i * 4;
        switch (colours) {
        case JpegColours::Grey:
            out[0] = out[1] = out[2] = in[0];
            break;
        case JpegColours::RGB:
        case JpegColours::YCbCr:
            std::copy_n(in, 3, out);
            break;
        case JpegColours::CMYK:
        case JpegColours::YCCK: // libjpeg gives YCCK as CMYK, each colour inverted
            for (int k = 0; k < 3; ++k)
                out[k] = product(in[k], in[3]);
            break;
        case JpegColours::YCbCrAndOther:
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uint8_t>(255 - in[k]);
            break;
        }
        out[3] = 255;
    }
    return result;
}

} // namespace quorel::fuzz::image
