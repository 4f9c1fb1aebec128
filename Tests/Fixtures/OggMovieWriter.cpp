/*
 * Builds small Ogg movies in memory from a description, with Theora video, a Vorbis sine tone or
 * both, and cuts an Ogg file back into its pages. Each encoder runs to the end on its own and
 * returns header pages and timed data pages in separate lists. MakeOggMovie then merges the lists,
 * so the page times alone decide how the two streams interleave.
 */
#include "Tests/Fixtures/OggMovieWriter.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
struct MovieWriterPage
{
    std::vector<uint8_t> bytes;
    double time; // end time of the page's last packet; -1 for header pages
};

// Copies the page, because an ogg_page only points into storage of its stream, which later libogg
// calls reuse.
void MovieWriterTakePage(const ogg_page& page, double time, std::vector<MovieWriterPage>& pages)
{
    MovieWriterPage out;
    out.bytes.assign(page.header, page.header + page.header_len);
    out.bytes.insert(out.bytes.end(), page.body, page.body + page.body_len);
    out.time = time;
    pages.push_back(std::move(out));
}

// Header pages first (in pages[0] the beginning page), data pages with their times.
bool MovieWriterEncodeVideo(const OggMovieDescription& d, std::vector<MovieWriterPage>& headers,
                            std::vector<MovieWriterPage>& pages)
{
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16 x 16 blocks, so the frame is rounded up while the picture keeps the
    // requested size: a width of 100 gives (100 + 15) & ~15 = 112.
    info.frame_width = uint32_t((d.width + 15) & ~15);
    info.frame_height = uint32_t((d.height + 15) & ~15);
    info.pic_width = uint32_t(d.width);
    info.pic_height = uint32_t(d.height);
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = uint32_t(d.framesPerSecond);
    info.fps_denominator = uint32_t(d.framesPerSecondDenominator);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.target_bitrate = d.videoBitrate;
    // A non-zero bitrate selects rate control; otherwise the encoder runs at constant quality,
    // with 63 the highest.
    info.quality = d.videoBitrate != 0 ? 0 : 63;
    // Six bits of the granule position count frames since the last keyframe, which limits
    // keyframes to at most 64 frames apart.
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (encoder == nullptr)
        return false;
    th_comment comment;
    th_comment_init(&comment);
    for (const std::string& text : d.theoraComments)
        th_comment_add(&comment, const_cast<char*>(text.c_str()));
    ogg_stream_state stream;
    // The serial number must differ from the audio stream's, since a reader tells the interleaved
    // pages apart by it.
    ogg_stream_init(&stream, 0x5EED1);
    ogg_packet packet;
    ogg_page page;
    bool first = true;
    // The encoder hands out its header packets one per call and needs them all taken before the
    // first frame goes in.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        ogg_stream_packetin(&stream, &packet);
        if (first)
        {
            // The beginning page holds only the identification header.
            while (ogg_stream_flush(&stream, &page) != 0)
                MovieWriterTakePage(page, -1.0, headers);
            first = false;
        }
    }
    // The remaining headers share pages, flushed here so that frame data starts on a new page.
    while (ogg_stream_flush(&stream, &page) != 0)
        MovieWriterTakePage(page, -1.0, headers);

    // The planes cover the rounded frame, not just the picture, and 4:2:0 halves the chroma both
    // ways: a 100 x 60 movie has 112 x 64 luma and 56 x 32 chroma.
    const int width = int(info.frame_width), height = int(info.frame_height);
    std::vector<uint8_t> planeY(size_t(width) * height), planeCb(size_t(width / 2) * (height / 2)),
        planeCr(planeCb.size());
    for (size_t f = 0; f < d.frames.size(); ++f)
    {
        const MovieFrameColour c = d.frames[f];
        std::fill(planeY.begin(), planeY.end(), c.y);
        std::fill(planeCb.begin(), planeCb.end(), c.cb);
        std::fill(planeCr.begin(), planeCr.end(), c.cr);
        if (d.detailed)
        {
            // The seed depends only on the frame index, so every run makes the same picture.
            uint32_t noise = 0x9E3779B9u * uint32_t(f + 1);
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                {
                    // The top three bits add 0 to 7, so luma stays between 16 and 16 + 199 + 7 =
                    // 222 and fits a byte. The ramp shifts by four per frame, which gives the
                    // encoder motion.
                    noise = noise * 1664525u + 1013904223u;
                    planeY[size_t(row) * width + column] =
                        uint8_t(16 + ((column + row + int(f) * 4) % 200) + (noise >> 29));
                }
            for (int row = 0; row < height / 2; ++row)
                for (int column = 0; column < width / 2; ++column)
                {
                    planeCb[size_t(row) * (width / 2) + column] = uint8_t(64 + (column * 2 + int(f)) % 128);
                    planeCr[size_t(row) * (width / 2) + column] = uint8_t(64 + (row * 3 + int(f)) % 128);
                }
        }
        if (d.markTopRows)
        {
            // Two luma rows share one chroma row, so both ranges cover the same picture rows.
            // Painting them last keeps the mark on top of the detail pattern.
            std::fill(planeY.begin(), planeY.begin() + 2 * width, d.topRowsColour.y);
            std::fill(planeCb.begin(), planeCb.begin() + width / 2, d.topRowsColour.cb);
            std::fill(planeCr.begin(), planeCr.begin() + width / 2, d.topRowsColour.cr);
        }
        th_ycbcr_buffer buffer;
        buffer[0] = {width, height, width, planeY.data()};
        buffer[1] = {width / 2, height / 2, width / 2, planeCb.data()};
        buffer[2] = {width / 2, height / 2, width / 2, planeCr.data()};
        th_encode_ycbcr_in(encoder, buffer);
        // The flag makes the encoder set the end-of-stream mark on its final packet.
        const bool last = f + 1 == d.frames.size();
        while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0)
        {
            ogg_stream_packetin(&stream, &packet);
            // One page per frame keeps the interleaving fine-grained.
            while (ogg_stream_flush(&stream, &page) != 0)
                MovieWriterTakePage(page, th_granule_time(encoder, ogg_page_granulepos(&page)), pages);
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        MovieWriterTakePage(page, th_granule_time(encoder, ogg_page_granulepos(&page)), pages);
    ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return true;
}

bool MovieWriterEncodeAudio(const OggMovieDescription& d, std::vector<MovieWriterPage>& headers,
                            std::vector<MovieWriterPage>& pages)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // Fails when the library has no mode for this rate and channel count; the movie then comes out
    // empty.
    if (vorbis_encode_init_vbr(&info, d.audioChannels, d.audioRate, 0.4f) != 0)
    {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const std::string& text : d.vorbisComments)
        vorbis_comment_add(&comment, text.c_str());
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5EED2);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_page page;
    ogg_stream_packetin(&stream, &header);
    // The identification header gets a page to itself, as the stream's beginning page must hold
    // nothing else.
    while (ogg_stream_flush(&stream, &page) != 0)
        MovieWriterTakePage(page, -1.0, headers);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Vorbis requires audio data to begin on a fresh page after the headers.
    while (ogg_stream_flush(&stream, &page) != 0)
        MovieWriterTakePage(page, -1.0, headers);

    // Samples per channel. Half a second at 44100 Hz is 22050: 21 blocks of 1024, one of 546, then
    // a round with count 0.
    const long total = long(std::lround(d.audioSeconds * d.audioRate));
    long written = 0;
    bool ended = false;
    while (!ended)
    {
        const long count = std::min<long>(1024, total - written);
        // Writing zero samples tells the library that the input has ended, so it can release its
        // last blocks and mark the final packet.
        if (count <= 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (long i = 0; i < count; ++i)
            {
                // Time runs from the start of the tone, not of the block, so the sine has no jumps
                // between blocks.
                const double t = double(written + i) / d.audioRate;
                const float value = float(d.toneAmplitude * std::sin(2.0 * 3.14159265358979323846 * d.toneHz * t));
                for (int c = 0; c < d.audioChannels; ++c)
                    buffer[c][i] = value;
            }
            vorbis_analysis_wrote(&dsp, int(count));
            written += count;
        }
        // A block comes out only once enough samples are buffered, so a round may yield none or
        // several.
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                // Unlike the video, pages go out only when full or at the stream's end, so one
                // audio page usually spans many packets.
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    // The granule position counts samples up to the end of the page: 44100 at
                    // 44100 Hz is 1.0 second.
                    MovieWriterTakePage(page, double(ogg_page_granulepos(&page)) / d.audioRate, pages);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
        // The zero-sample round is the last one, even if no end-of-stream page appeared; leftover
        // packets are flushed below.
        if (count <= 0)
            ended = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        MovieWriterTakePage(page, double(ogg_page_granulepos(&page)) / d.audioRate, pages);
    // The block goes before the DSP state and the info last, as the state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}
} // namespace

// A stream is left out when its size or rate is not positive. The result is empty when both are
// left out or an encoder fails.
std::vector<uint8_t> MakeOggMovie(const OggMovieDescription& d)
{
    std::vector<MovieWriterPage> videoHeaders, videoPages, audioHeaders, audioPages;
    const bool video = d.width > 0 && d.height > 0;
    const bool audio = d.audioRate > 0;
    if (video && !MovieWriterEncodeVideo(d, videoHeaders, videoPages))
        return {};
    if (audio && !MovieWriterEncodeAudio(d, audioHeaders, audioPages))
        return {};
    std::vector<uint8_t> out;
    auto append = [&](const MovieWriterPage& page) { out.insert(out.end(), page.bytes.begin(), page.bytes.end()); };
    // Beginning pages of both streams, then the other header pages, then data in time order.
    if (!videoHeaders.empty())
        append(videoHeaders[0]);
    if (!audioHeaders.empty())
        append(audioHeaders[0]);
    for (size_t i = 1; i < videoHeaders.size(); ++i)
        append(videoHeaders[i]);
    for (size_t i = 1; i < audioHeaders.size(); ++i)
        append(audioHeaders[i]);
    // Merges by end time without reordering pages inside a stream; a tie goes to the video. Video
    // at 0.04 and 0.08 with audio at 0.06 gives video, audio, video. A page on which no packet
    // ends has a negative time and goes out as soon as it is reached.
    size_t v = 0, a = 0;
    while (v < videoPages.size() || a < audioPages.size())
    {
        if (a >= audioPages.size() || (v < videoPages.size() && videoPages[v].time <= audioPages[a].time))
            append(videoPages[v++]);
        else
            append(audioPages[a++]);
    }
    return out;
}

std::vector<OggPageBytes> SplitOggPages(const std::vector<uint8_t>& file)
{
    std::vector<OggPageBytes> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file is handed over at once, so a result of 0 below means no complete page is
    // left.
    char* buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_page page;
    // Stops at the first result that is not a page, which includes a gap in the page sync.
    while (ogg_sync_pageout(&sync, &page) > 0)
    {
        OggPageBytes out;
        out.bytes.assign(page.header, page.header + page.header_len);
        out.bytes.insert(out.bytes.end(), page.body, page.body + page.body_len);
        out.serial = ogg_page_serialno(&page);
        out.beginning = ogg_page_bos(&page) != 0;
        pages.push_back(std::move(out));
    }
    ogg_sync_clear(&sync);
    return pages;
}
