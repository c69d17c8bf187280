#include "ffmpegsupport.h"

#include "platform/nslog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform::ffmpeg {

void OutputContextDeleter::operator()(AVFormatContext* context) const {
    if (!context) return;
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof(text)) < 0) return "error " + std::to_string(code);
    return text;
}

namespace {

void logCallback(void*, int level, const char* format, va_list arguments) {
    // Per-packet complaints about damaged data arrive as errors too; each failure reaches its
    // caller as one NSError, so only fatal messages are logged here.
    if (level > AV_LOG_FATAL) return;
    char line[512];
    std::vsnprintf(line, sizeof(line), format, arguments);
    NSLog("FFmpeg: %@", std::string(line));
}

} // namespace

void routeLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logCallback); });
}

AVChannelLayout layoutOrDefault(const AVChannelLayout& stated) {
    AVChannelLayout layout{};
    if (stated.order != AV_CHANNEL_ORDER_UNSPEC && stated.nb_channels > 0 &&
        av_channel_layout_copy(&layout, &stated) == 0)
        return layout;
    av_channel_layout_default(&layout, stated.nb_channels);
    return layout;
}

} // namespace platform::ffmpeg
