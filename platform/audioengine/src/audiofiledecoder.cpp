/*
 * Decodes one audio file through FFmpeg into planar float, pulling just as much as each read asks
 * for. Opening finds the stream, sets up its decoder and settles how many frames the container
 * promises. From then on read copies out of the pending buffers and, when they are empty, has
 * decodeMore feed packets until convertFrame has appended something. The promised length is used
 * twice: convertFrame trims what goes beyond it, and decodeMore reports an end that comes before
 * it. The first failure text is kept in the object and ends all further decoding.
 */
#include "audiofiledecoder.h"

#include "finitesamples.h"
#include "readproblem.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace platform {

namespace {

// The frames that a RIFF WAVE file's "data" chunk claims (its byte size over the block size); -1
// when the header cannot tell (a streamed file's size of 0 or 0xFFFFFFFF, an RF64 file).
std::int64_t waveDataFrames(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return -1;
    // RIFF numbers are little-endian, so the value is put together byte by byte and does not
    // depend on the machine's byte order.
    auto u32 = [](const unsigned char* b) { return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24; };
    std::int64_t frames = -1;
    unsigned char head[12];
    std::uint32_t blockAlign = 0;
    // An RF64 file starts with other letters than "RIFF", so it skips the chunk walk and leaves
    // frames at -1.
    if (std::fread(head, 1, 12, file) == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        unsigned char chunk[8];
        while (std::fread(chunk, 1, 8, file) == 8) {
            const std::uint32_t size = u32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                unsigned char format[16];
                if (std::fread(format, 1, 16, file) != 16) break;
                blockAlign = std::uint32_t(format[12]) | std::uint32_t(format[13]) << 8;
                // Sixteen bytes of the chunk are already read, and chunks are padded to an even
                // size. A "fmt " chunk of 18 bytes therefore skips 2 more, and one of 17 bytes
                // skips 1 plus the pad byte.
                if (std::fseek(file, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                // The block size is still 0 if "data" comes before "fmt ", which would divide by
                // zero. The division drops a partial last frame: 1002 bytes in blocks of 4 give
                // 250 frames.
                if (blockAlign > 0 && size != 0 && size != 0xFFFFFFFFu) frames = size / blockAlign;
                break;
            } else if (std::fseek(file, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::fclose(file);
    return frames;
}

// The file's streams of the given types.
unsigned streamsOf(const AVFormatContext& input, std::initializer_list<AVMediaType> types) {
    unsigned count = 0;
    for (unsigned i = 0; i < input.nb_streams; ++i)
        for (const AVMediaType type : types) count += input.streams[i]->codecpar->codec_type == type ? 1 : 0;
    return count;
}

// The name of the encoding of the file's first audio stream, for a message: "g726", or the tag
// the file gives for an encoding FFmpeg does not know.
std::string firstAudioEncoding(const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVCodecParameters* parameters = input.streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (parameters->codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(parameters->codec_id);
        // The text takes at most 27 characters, 8 hex digits and the terminator, so 48 bytes hold
        // it uncut.
        char tag[48];
        std::snprintf(tag, sizeof(tag), "one with the unknown tag 0x%04x", parameters->codec_tag);
        return tag;
    }
    return "unknown";
}

} // namespace

// Each early return destroys the half-built decoder, and its members release what they already
// own. A decoder that is handed out therefore has its input, codec context, frame, packet and at
// least one pending channel, which the other methods use without checking.
std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const std::string& path, std::string& reason) {
    ffmpeg::routeLog();
    std::unique_ptr<AudioFileDecoder> d(new AudioFileDecoder());
    d->path = path;
    AVFormatContext* input = nullptr;
    const int opened = avformat_open_input(&input, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
        reason = readproblem::openFailed(opened);
        return nullptr;
    }
    // Ownership passes only now, because avformat_open_input frees the context itself when it
    // fails.
    d->input.reset(input);
    const int found = avformat_find_stream_info(input, nullptr);
    if (found < 0) {
        reason = readproblem::streamsUnreadable(found);
        return nullptr;
    }
    const AVCodec* codec = nullptr;
    d->streamIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // A stream can be found without a decoder for it. Both cases end here, and the stream counts
    // and the encoding name let the message tell them apart.
    if (d->streamIndex < 0 || !codec) {
        reason = readproblem::noAudioStream(d->streamIndex < 0 ? d->streamIndex : AVERROR_DECODER_NOT_FOUND,
                                            streamsOf(*input, {AVMEDIA_TYPE_AUDIO}),
                                            streamsOf(*input, {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_SUBTITLE}),
                                            firstAudioEncoding(*input));
        return nullptr;
    }
    const AVStream* stream = input->streams[d->streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    // Both values are relied on later: the rate is a divisor in time conversions, and read looks
    // at pending[0], which needs at least one channel.
    if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0) {
        reason = "the file is damaged: it states no sample rate or no channels";
        return nullptr;
    }
    d->decoder.reset(avcodec_alloc_context3(codec));
    d->frame.reset(av_frame_alloc());
    d->packet.reset(av_packet_alloc());
    if (!d->decoder || !d->frame || !d->packet) {
        reason = "there is not enough memory to open the file";
        return nullptr;
    }
    if (const int copied = avcodec_parameters_to_context(d->decoder.get(), parameters); copied < 0) {
        reason = readproblem::decoderRefused(copied, codec->name);
        return nullptr;
    }
    // The codec context does not learn the stream's time base from the parameters; without it the
    // decoder cannot relate packet times to samples.
    d->decoder->pkt_timebase = stream->time_base;
    const int decoderOpened = avcodec_open2(d->decoder.get(), codec, nullptr);
    if (decoderOpened < 0) {
        reason = readproblem::decoderRefused(decoderOpened, codec->name);
        return nullptr;
    }
    d->rate = parameters->sample_rate;
    d->layout = ffmpeg::layoutOrDefault(parameters->ch_layout);
    d->pending.assign(static_cast<std::size_t>(d->layout.nb_channels), {});
    // A PCM file's header states its length; FFmpeg derives it from the file's size instead when
    // the file is shorter than its header says, so the header's own statement is read.
    if (av_get_exact_bits_per_sample(parameters->codec_id) > 0) {
        // FFmpeg leaves nb_frames at 0 when it is unknown. That, or a -1 from waveDataFrames,
        // falls through to the duration below.
        std::int64_t headerFrames = stream->nb_frames;
        if (std::strcmp(input->iformat->name, "wav") == 0) headerFrames = waveDataFrames(path);
        if (headerFrames > 0) {
            d->stated = headerFrames;
            return d;
        }
    }
    // A length estimated from the bit rate is exact for PCM only; for ADTS, or MP3 without an
    // information frame, it is no promise. A stream that starts later than 0 (MP3's encoder delay)
    // presents its frames from there on.
    const bool pcm = av_get_exact_bits_per_sample(parameters->codec_id) > 0;
    // Without a usable duration stated stays -1, which switches off both the trimming and the
    // check for a file cut short.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
        (pcm || input->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)) {
        const AVRational frameBase{1, parameters->sample_rate};
        std::int64_t start = 0;
        if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0)
            start = av_rescale_q(stream->start_time, stream->time_base, frameBase);
        // The duration counts from time 0, so the late start is taken off. At 44100 Hz, a duration
        // worth 45205 frames with a start worth 1105 states 44100 frames.
        d->stated = av_rescale_q(stream->duration, stream->time_base, frameBase) - start;
        if (d->stated <= 0) d->stated = -1;
    }
    return d;
}

// A channel layout with a custom order owns an allocated map, and the plain struct has no
// destructor to free it.
AudioFileDecoder::~AudioFileDecoder() { av_channel_layout_uninit(&layout); }

std::string AudioFileDecoder::containerName() const { return input->iformat->name; }
std::string AudioFileDecoder::codecName() const { return decoder->codec->name; }

// The pending buffers are always equally long, so pending[0] speaks for all channels. If 1152
// frames are pending and 1000 are asked for, 1000 are copied and pendingStart becomes 1000; the
// next call takes the other 152 before it decodes more.
std::int64_t AudioFileDecoder::read(float* const* channels, std::uint32_t frames, std::string& reason) {
    // A failure is final: the decoder is not touched again and the first reason is repeated.
    if (!failure.empty()) {
        reason = failure;
        return -1;
    }
    std::int64_t done = 0;
    while (done < frames) {
        const std::size_t available = pending[0].size() - pendingStart;
        if (available == 0) {
            if (ended) break;
            // The buffers are emptied only once everything in them is delivered, so no samples
            // have to be moved forward, and clearing a vector keeps its memory for the next frame.
            if (pendingStart > 0) {
                for (auto& channel : pending) channel.clear();
                pendingStart = 0;
            }
            if (!decodeMore(reason)) {
                // decodeMore answers false for the end as well as for a failure, and only the
                // failure text tells which. On a failure the call answers -1 even if it has
                // already copied some frames, and position() does not count those.
                if (!failure.empty()) return -1;
                ended = true;
            }
            continue;
        }
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(available, frames - done));
        for (std::size_t c = 0; c < pending.size(); ++c)
            std::memcpy(channels[c] + done, pending[c].data() + pendingStart, count * sizeof(float));
        pendingStart += count;
        done += static_cast<std::int64_t>(count);
    }
    delivered += done;
    return done;
}

// Asks the decoder for a frame first and reads a packet only when it wants input, since one packet
// can yield several frames or none. Returns true as soon as pending has grown.
bool AudioFileDecoder::decodeMore(std::string& reason) {
    // The text is stored as well as handed out, because read tells a failure from the end by it.
    auto fail = [&](std::string why) {
        failure = std::move(why);
        reason = failure;
        return false;
    };
    auto decodingFailed = [&](int code) {
        return fail(readproblem::decodingFailed(code, decoded, rate, decoder->codec->name));
    };
    while (!decoderEnded) {
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            // A frame that lies wholly beyond the stated length is trimmed to nothing. Returning
            // true for it would claim progress that read cannot see, so the loop goes on.
            const std::size_t before = pending[0].size();
            if (!convertFrame(reason)) return false;
            if (pending[0].size() > before) return true;
            continue;
        }
        if (received == AVERROR_EOF) {
            decoderEnded = true;
            break;
        }
        if (received != AVERROR(EAGAIN))
            return decodingFailed(received);
        // After the flush a decoder should give frames or its end. One that still asks for input
        // would keep this loop running forever.
        if (inputEnded)
            return fail("the file is damaged or cut short: its decoder stopped after " + readproblem::duration(decoded, rate) +
                        " of audio");
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) {
            inputEnded = true;
            avcodec_send_packet(decoder.get(), nullptr); // flush: the last frames come out
            continue;
        }
        if (read < 0)
            return decodingFailed(read);
        // Packets of other streams, such as cover art, come through the same demuxer. Each must be
        // released before the packet is reused.
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        // The padding the container marks for discarding at the end (MP3) is part of its stated
        // length; the decoder drops it.
        std::size_t sideSize = 0;
        if (const std::uint8_t* skip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            skip && sideSize >= 8)
            discardedAtEnd += AV_RL32(skip + 4);
        // The decoder has just asked for input, so it has room for this packet. It keeps its own
        // reference to the data, so ours can be dropped at once.
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return decodingFailed(sent);
    }
    // With 48000 frames stated, 1000 marked as padding and 46000 decoded, the sum of 47000 falls
    // short, and the message compares 46000 with the 47000 expected.
    if (stated >= 0 && decoded + discardedAtEnd < stated)
        return fail(readproblem::cutShort(decoded, stated - discardedAtEnd, rate));
    return false;
}

// Appends the current frame to every pending channel as float. The sample count is copied first
// because releasing the frame resets it.
bool AudioFileDecoder::convertFrame(std::string& reason) {
    const int count = frame->nb_samples;
    if (frame->ch_layout.nb_channels != layout.nb_channels) {
        failure = "the file's channel count changes partway through, which cannot be played";
        reason = failure;
        return false;
    }
    // The converter is made from the first decoded frame, whose sample format is certain by then,
    // and is kept for the rest of the file.
    if (!converter) {
        SwrContext* made = nullptr;
        if (swr_alloc_set_opts2(&made, &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(rate), &layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(made) < 0) {
            swr_free(&made);
            failure = "the file's audio is in a sample format that cannot be converted for playing";
            reason = failure;
            return false;
        }
        converter.reset(made);
    }
    // With equal rates on both sides the converter gives exactly as many samples as it takes,
    // which the check of converted against count relies on.
    if (frame->sample_rate != static_cast<int>(rate)) {
        failure = "the file's sample rate changes partway through, which cannot be played";
        reason = failure;
        return false;
    }
    std::int64_t keep = count;
    // With 48000 stated, no padding and 47104 decoded, a frame of 1024 keeps 896. Once the length
    // is reached the clamp gives 0, never a negative count.
    if (stated >= 0) keep = std::clamp<std::int64_t>(stated - discardedAtEnd - decoded, 0, count);
    const std::size_t start = pending[0].size();
    std::vector<std::uint8_t*> outputs(pending.size());
    // Room is made for the whole frame, even the part trimmed afterwards, because the converter
    // writes count samples. Each pointer is taken after its resize, which may move the buffer.
    for (std::size_t c = 0; c < pending.size(); ++c) {
        pending[c].resize(start + static_cast<std::size_t>(count));
        outputs[c] = reinterpret_cast<std::uint8_t*>(pending[c].data() + start);
    }
    const int converted = swr_convert(converter.get(), outputs.data(), count,
                                      const_cast<const std::uint8_t**>(frame->extended_data), count);
    av_frame_unref(frame.get());
    if (converted != count) {
        failure = "the file's samples could not be converted for playing";
        reason = failure;
        return false;
    }
    for (auto& channel : pending) {
        channel.resize(start + static_cast<std::size_t>(keep));
        // A NaN or an infinity would poison every filter after it; it plays as silence.
        silenced += static_cast<std::int64_t>(silenceNonFinite(channel.data() + start, static_cast<std::size_t>(keep)));
    }
    // Only kept frames count, so decoded stays comparable with stated.
    decoded += keep;
    return true;
}

} // namespace platform
