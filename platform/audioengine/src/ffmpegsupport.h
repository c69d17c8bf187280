// What every FFmpeg user in the engine shares: owning pointers for the library's objects, the text
// of its error codes, and its log routed away from standard error.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>

namespace platform::ffmpeg {

struct InputContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputContextDeleter {
    void operator()(AVFormatContext* context) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;

// The library's text for an error code ("Invalid data found when processing input"). [any-thread]
std::string errorText(int code);

// Keeps the library quiet: its warnings about damaged input would otherwise reach standard error
// for every bad packet, while the engine reports each failure once, as an NSError. Errors of the
// library go to the platform log. Called before any use; idempotent. [any-thread]
void routeLog();

// The channel layout a file states, or the default order for its channel count when it states none
// (an unspecified order cannot be rematrixed). [any-thread]
AVChannelLayout layoutOrDefault(const AVChannelLayout& stated);

} // namespace platform::ffmpeg
