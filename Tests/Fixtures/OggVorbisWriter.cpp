/*
 * Encodes a mono float buffer into an in-memory Ogg Vorbis file by driving libvorbis and libogg
 * together. Samples go to the encoder in chunks, its blocks become packets, the packets gather in
 * one Ogg stream, and finished pages are appended to the returned bytes. The three header packets
 * have to enter the stream before the audio packets.
 */
#include "Tests/Fixtures/OggVorbisWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

std::vector<uint8_t> MakeOggVorbis(const std::vector<float>& mono, int rate)
{
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.5f) != 0)
        return out;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    auto writePage = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushing closes the header page even though it is not full, because Vorbis requires the
    // first audio packet to start on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);
    size_t offset = 0;
    bool ended = false;
    while (!ended)
    {
        // For 2500 samples the passes submit 1024, 1024, 452 and then 0. The zero tells the
        // encoder that the input has ended, so it releases its last blocks.
        const size_t count = std::min<size_t>(1024, mono.size() - offset);
        if (count == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            std::memcpy(buffer[0], mono.data() + offset, count * sizeof(float));
            vorbis_analysis_wrote(&dsp, int(count));
            offset += count;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    writePage(page);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
        if (count == 0)
            ended = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);
    // The block refers to the DSP state and that to the info, so they are cleared in this order.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
