/*
 * Writes planar float samples to an audio file whose container and encoding follow from the path's
 * extension. Creation checks the settings, opens the encoder and the muxer, and writes the file's
 * header. Each write then queues samples per channel, and full encoder frames are cut from the
 * front of the queue, converted, encoded and muxed. Finishing sends the short remainder, flushes
 * the encoder and writes the trailer, in that order. All of this state sits in one Implementation,
 * whose finished and failed flags decide what may still be called.
 */
#include "platform/audiofilewriter.h"

#include "ffmpegsupport.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

// One row per extension, which is written in lower case without its dot. The muxer is FFmpeg's
// short name and is also compared elsewhere to pick out WAVE and MPEG-4 files.
struct FileType {
    const char* extension;
    const char* muxer;
    AVCodecID codec;
    const char* description;
};

// The encoding given for "wav" is only the default; create replaces it when float samples are
// asked for.
constexpr FileType fileTypes[] = {
    {"wav", "wav", AV_CODEC_ID_PCM_S16LE, "WAVE (16-bit PCM)"},
    {"aif", "aiff", AV_CODEC_ID_PCM_S16BE, "AIFF (16-bit PCM)"},
    {"aiff", "aiff", AV_CODEC_ID_PCM_S16BE, "AIFF (16-bit PCM)"},
    {"caf", "caf", AV_CODEC_ID_PCM_S16LE, "CAF (16-bit PCM)"},
    {"m4a", "ipod", AV_CODEC_ID_AAC, "MPEG-4 audio (AAC)"},
    {"aac", "adts", AV_CODEC_ID_AAC, "ADTS (AAC)"},
    {"mp3", "mp3", AV_CODEC_ID_MP3, "MPEG layer 3"},
};

// The extension is lowered before the search, so "Take.WAV" finds "wav". A path without an
// extension matches no row and gives null. The pointer leads into the constant table and stays
// valid for the whole run.
const FileType* typeOf(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FileType& type : fileTypes)
        if (extension == type.extension) return &type;
    return nullptr;
}

NSError writeError(const std::string& path, const std::string& reason) {
    return NSError::errorWithDescription(NSCocoaErrorDomain, NSFileWriteUnknownError,
                                         "cannot write \"" + path + "\": " + reason);
}

} // namespace

// Samples wait in pending as float and move on only in encoder-sized pieces. Frames are therefore
// counted twice: written runs ahead of encoded by what is still waiting.
struct AudioFileWriter::Implementation {
    std::string path;
    const FileType* type = nullptr;
    Settings settings;
    bool floatWave = false;
    ffmpeg::OutputContext output;
    ffmpeg::CodecContext encoder;
    AVStream* stream = nullptr;
    ffmpeg::Frame frame;
    ffmpeg::Packet packet;
    ffmpeg::Resampler converter; // planar float to the encoder's sample format, same rate
    std::vector<std::vector<float>> pending; // per channel: samples not yet in an encoder frame
    int frameSize = 0;                       // samples per encoder frame
    std::int64_t written = 0;                // frames handed over
    std::int64_t encoded = 0;                // frames sent to the encoder (its time stamps)
    // Set as soon as finish begins, so a finish that fails leaves both flags set.
    bool finished = false;
    bool failed = false;

    // Marks the writer as failed even when the caller passes no place for the error. It returns
    // false so that callers can return its result directly.
    bool fail(NSError* outError, const std::string& reason) {
        failed = true;
        if (outError) *outError = writeError(path, reason);
        return false;
    }

    // Moves every finished packet of the encoder into the file.
    bool drain(NSError* outError) {
        // The encoder may hold back several packets or none, so this runs until it asks for more
        // input or, after a flush, reports its end. Both are the normal way out.
        for (;;) {
            const int received = avcodec_receive_packet(encoder.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) return fail(outError, "encoding failed: " + ffmpeg::errorText(received));
            // The encoder stamps packets in frames, but the muxer may have chosen another time
            // base for the stream while writing the header.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, so no release is
            // needed before the next round.
            const int muxed = av_interleaved_write_frame(output.get(), packet.get());
            if (muxed < 0) return fail(outError, "writing failed: " + ffmpeg::errorText(muxed));
        }
    }

    // Encodes count frames from the front of pending.
    bool encodeFront(int count, NSError* outError) {
        // The encoder may still hold a reference to the last frame's samples, so that buffer is
        // let go and a new one allocated for each frame. Pending must hold at least count samples
        // per channel.
        av_frame_unref(frame.get());
        frame->nb_samples = count;
        frame->format = encoder->sample_fmt;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
            return fail(outError, "out of memory");
        // These pointers lead straight into pending and are valid only until the erase below,
        // which must therefore follow the conversion.
        std::vector<const std::uint8_t*> sources(pending.size());
        for (std::size_t c = 0; c < pending.size(); ++c)
            sources[c] = reinterpret_cast<const std::uint8_t*>(pending[c].data());
        const int converted = swr_convert(converter.get(), frame->data, count, sources.data(), count);
        if (converted != count) return fail(outError, "sample conversion failed");
        // Time stamps count samples: with 1024 per frame they run 0, 1024, 2048. The encoder's
        // time base of 1/rate gives them their meaning.
        frame->pts = encoded;
        encoded += count;
        for (auto& channel : pending) channel.erase(channel.begin(), channel.begin() + count);
        const int sent = avcodec_send_frame(encoder.get(), frame.get());
        if (sent < 0) return fail(outError, "encoding failed: " + ffmpeg::errorText(sent));
        return drain(outError);
    }
};

// Looks at the extension alone. Whether this FFmpeg has the encoder shows only in create.
bool AudioFileWriter::canWriteType(const std::string& path) { return typeOf(path) != nullptr; }

// The settings are checked and the encoder opened before the path is opened for writing, so a
// refused setting leaves an existing file there untouched. The writer object is made last, so its
// destructor only meets a complete Implementation.
std::unique_ptr<AudioFileWriter> AudioFileWriter::create(const std::string& path, const Settings& settings,
                                                         NSError* outError) {
    ffmpeg::routeLog();
    auto impl = std::make_unique<Implementation>();
    impl->path = path;
    impl->settings = settings;
    impl->type = typeOf(path);
    if (!impl->type) {
        impl->fail(outError, "the extension is none of wav, aif, aiff, caf, m4a, aac, mp3");
        return nullptr;
    }
    const auto rate = static_cast<int>(settings.sampleRate);
    // The comparison with the truncated value refuses fractions: 44100.5 becomes 44100, which
    // differs. The encoder takes the rate as an integer.
    if (!(settings.sampleRate >= 1000 && settings.sampleRate <= 768000) || rate != settings.sampleRate) {
        impl->fail(outError, "the sample rate " + std::to_string(settings.sampleRate) + " is not a whole number of hertz from 1000 to 768000");
        return nullptr;
    }
    if (settings.channels < 1 || settings.channels > 64) {
        impl->fail(outError, "a file holds 1 to 64 channels, not " + std::to_string(settings.channels));
        return nullptr;
    }
    // The wish for float samples counts for WAVE alone; other types ignore it and keep the
    // encoding in their row.
    impl->floatWave = settings.floatSamples && std::strcmp(impl->type->muxer, "wav") == 0;
    const AVCodecID codecId = impl->floatWave ? AV_CODEC_ID_PCM_F32LE : impl->type->codec;
    const AVCodec* codec = avcodec_find_encoder(codecId);
    if (!codec) {
        impl->fail(outError, std::string("this FFmpeg has no encoder for ") + avcodec_get_name(codecId));
        return nullptr;
    }
    // A null list means that the encoder names no limits. Otherwise the list ends with 0, and it
    // is read to its end even after a match so that the message can name every rate.
    if (codec->supported_samplerates) {
        bool supported = false;
        std::string list;
        for (const int* r = codec->supported_samplerates; *r; ++r) {
            supported = supported || *r == rate;
            list += (list.empty() ? "" : ", ") + std::to_string(*r);
        }
        if (!supported) {
            impl->fail(outError, std::string(impl->type->description) + " takes the sample rates " + list + ", not " +
                                     std::to_string(rate));
            return nullptr;
        }
    }
    if (codecId == AV_CODEC_ID_MP3 && settings.channels > 2) {
        impl->fail(outError, "MPEG layer 3 holds 1 or 2 channels, not " + std::to_string(settings.channels));
        return nullptr;
    }
    if (codecId == AV_CODEC_ID_AAC && settings.channels > 8) {
        impl->fail(outError, "AAC files are written with 1 to 8 channels, not " + std::to_string(settings.channels));
        return nullptr;
    }

    AVFormatContext* output = nullptr;
    // This only allocates the muxer's context; the path is not opened yet.
    if (avformat_alloc_output_context2(&output, nullptr, impl->type->muxer, path.c_str()) < 0 || !output) {
        impl->fail(outError, std::string("FFmpeg has no ") + impl->type->muxer + " muxer");
        return nullptr;
    }
    impl->output.reset(output);
    impl->encoder.reset(avcodec_alloc_context3(codec));
    impl->frame.reset(av_frame_alloc());
    impl->packet.reset(av_packet_alloc());
    if (!impl->encoder || !impl->frame || !impl->packet) {
        impl->fail(outError, "out of memory");
        return nullptr;
    }
    AVCodecContext& encoder = *impl->encoder;
    encoder.sample_rate = rate;
    encoder.time_base = AVRational{1, rate};
    av_channel_layout_default(&encoder.ch_layout, static_cast<int>(settings.channels));
    // The first format the encoder lists is the fallback, for PCM its own integer or float format.
    encoder.sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // Prefer planar float where the codec takes it: no rounding before a lossy encoder.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP) encoder.sample_fmt = AV_SAMPLE_FMT_FLTP;
    if (codecId == AV_CODEC_ID_AAC || codecId == AV_CODEC_ID_MP3) {
        // Without a bit rate in the settings, each channel gets 64000 bits per second: stereo
        // 128000, six AAC channels 384000. MP3 is capped at 320000, the highest rate of MPEG layer
        // 3.
        std::int64_t bits = settings.bitRate > 0 ? settings.bitRate : 64000 * static_cast<std::int64_t>(settings.channels);
        if (codecId == AV_CODEC_ID_MP3) bits = std::min<std::int64_t>(bits, 320000);
        encoder.bit_rate = bits;
    }
    // Such containers keep the codec's setup data in their header instead of in the packets. The
    // encoder must know this before it is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(&encoder, codec, nullptr);
    if (opened < 0) {
        impl->fail(outError, std::string("the ") + codec->name + " encoder refused " + std::to_string(settings.channels) +
                                 " channels at " + std::to_string(rate) + " Hz: " + ffmpeg::errorText(opened));
        return nullptr;
    }
    // Encoders with fixed frames, such as AAC, must get exactly their own size. PCM takes any
    // size, so 4096 samples is just a convenient piece.
    impl->frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder.frame_size <= 0
                          ? 4096
                          : encoder.frame_size;

    impl->stream = avformat_new_stream(output, nullptr);
    // The parameters are copied after the encoder is opened, because opening it fills in the setup
    // data that the header needs.
    if (!impl->stream || avcodec_parameters_from_context(impl->stream->codecpar, &encoder) < 0) {
        impl->fail(outError, "out of memory");
        return nullptr;
    }
    impl->stream->time_base = encoder.time_base;

    SwrContext* converter = nullptr;
    // Layout and rate are the same on both sides. Only the sample format changes, so count samples
    // in give count samples out.
    if (swr_alloc_set_opts2(&converter, &encoder.ch_layout, encoder.sample_fmt, rate, &encoder.ch_layout,
                            AV_SAMPLE_FMT_FLTP, rate, 0, nullptr) < 0 ||
        swr_init(converter) < 0) {
        swr_free(&converter);
        impl->fail(outError, "no sample conversion for the encoder");
        return nullptr;
    }
    impl->converter.reset(converter);
    impl->pending.assign(settings.channels, {});

    // Muxers with this flag do their own input and output and must not be given an open file.
    if (!(output->oformat->flags & AVFMT_NOFILE)) {
        const int io = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (io < 0) {
            impl->fail(outError, ffmpeg::errorText(io));
            return nullptr;
        }
    }
    // MPEG-4 states its length in the movie's time scale: milliseconds unless told otherwise, which
    // would cut up to a millisecond off the end of every file.
    // Its index goes in front of the audio ("fast start"), as players expect of such files.
    AVDictionary* options = nullptr;
    if (std::strcmp(impl->type->muxer, "ipod") == 0) {
        // With the sample rate as time scale one unit is one frame, so any length is stated
        // exactly. It must be set before the header is written.
        av_opt_set_int(output->priv_data, "movie_timescale", rate, 0);
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    const int header = avformat_write_header(output, &options);
    // The muxer takes out the options it used and leaves the others in the dictionary, which is
    // still ours to free, also when the header failed.
    av_dict_free(&options);
    if (header < 0) {
        impl->fail(outError, "writing the header failed: " + ffmpeg::errorText(header));
        return nullptr;
    }
    return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(std::move(impl)));
}

AudioFileWriter::AudioFileWriter(std::unique_ptr<Implementation> implementation) : impl(std::move(implementation)) {}

// A writer dropped without finish still gets its last samples and trailer, but an error then has
// nowhere to go. Callers who need to know must call finish themselves. After a failure nothing
// more is written.
AudioFileWriter::~AudioFileWriter() {
    if (impl && !impl->finished && !impl->failed) finish(nullptr);
}

bool AudioFileWriter::write(const float* const* channels, AUAudioFrameCount frames, NSError* outError) {
    if (impl->finished || impl->failed) return impl->fail(outError, "the file is already finished or failed");
    // Zero frames are accepted before the pointer check, so an empty write may pass null channels.
    if (frames == 0) return true;
    if (!channels) return impl->fail(outError, "no samples given");
    // The caller must give one pointer for each channel in the settings, each with frames samples.
    // They are copied, so the caller's buffers are free again on return.
    for (std::size_t c = 0; c < impl->pending.size(); ++c)
        impl->pending[c].insert(impl->pending[c].end(), channels[c], channels[c] + frames);
    impl->written += frames;
    // One write can fill several encoder frames or none. With 1024 per frame, 2500 queued samples
    // give two frames, and 452 wait for the next write or for finish.
    while (impl->pending[0].size() >= static_cast<std::size_t>(impl->frameSize))
        if (!impl->encodeFront(impl->frameSize, outError)) return false;
    return true;
}

bool AudioFileWriter::finish(NSError* outError) {
    // A repeated call does no work and gives the outcome again.
    if (impl->finished) return !impl->failed;
    impl->finished = true;
    if (impl->failed) return impl->fail(outError, "an earlier write failed");
    // Write leaves less than one full frame behind, so this is a single, possibly short frame.
    // Encoders with a fixed size accept a short one only as the last.
    if (!impl->pending[0].empty() && !impl->encodeFront(static_cast<int>(impl->pending[0].size()), outError))
        return false;
    // A null frame tells the encoder that no more input follows, so drain then gets the packets it
    // held back. They must be in the file before the trailer, which completes the container's
    // lengths and index.
    const int flushed = avcodec_send_frame(impl->encoder.get(), nullptr);
    if (flushed < 0) return impl->fail(outError, "flushing the encoder failed: " + ffmpeg::errorText(flushed));
    if (!impl->drain(outError)) return false;
    const int trailer = av_write_trailer(impl->output.get());
    if (trailer < 0) return impl->fail(outError, "writing the trailer failed: " + ffmpeg::errorText(trailer));
    impl->output.reset();
    return true;
}

// Counts frames accepted by write, including those still waiting in pending.
std::int64_t AudioFileWriter::framesWritten() const { return impl->written; }
const std::string& AudioFileWriter::path() const { return impl->path; }
std::string AudioFileWriter::typeDescription() const {
    return impl->floatWave ? "WAVE (32-bit float)" : impl->type->description;
}

} // namespace platform
