#include "tools/render/video_formats.h"

#include <cctype>
#include <cstring>

namespace {
// FFV1 keeps every byte: bgr0 is the frame's blue, green, red with a padding
// byte, so no colour conversion happens. Every frame is a key frame.
constexpr const char* mkv_args[] = {"-c:v", "ffv1", "-level", "3", "-g", "1", "-pix_fmt", "bgr0", nullptr};
// The lossy codecs take YUV 4:2:0; the conversion uses the BT.709 matrix,
// which players assume for pictures of this size, and says so in the file.
constexpr const char* mp4_args[] = {"-vf",
                                    "scale=out_color_matrix=bt709:out_range=tv",
                                    "-c:v",
                                    "libx264",
                                    "-preset",
                                    "slow",
                                    "-crf",
                                    "16",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-colorspace",
                                    "bt709",
                                    "-color_primaries",
                                    "bt709",
                                    "-color_trc",
                                    "bt709",
                                    "-movflags",
                                    "+faststart",
                                    nullptr};
constexpr const char* webm_args[] = {"-vf",
                                     "scale=out_color_matrix=bt709:out_range=tv",
                                     "-c:v",
                                     "libvpx-vp9",
                                     "-crf",
                                     "20",
                                     "-b:v",
                                     "0",
                                     "-deadline",
                                     "good",
                                     "-cpu-used",
                                     "2",
                                     "-row-mt",
                                     "1",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-colorspace",
                                     "bt709",
                                     "-color_primaries",
                                     "bt709",
                                     "-color_trc",
                                     "bt709",
                                     nullptr};

constexpr video_format formats[] = {
    {".mkv", "matroska", mkv_args},
    {".mp4", "mp4", mp4_args},
    {".webm", "webm", webm_args},
};

// True if the text ends in the lower-case suffix, letters taken without
// regard to case.
bool ends_in(const char* text, std::size_t length, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (length < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[length - n + i])) != suffix[i])
            return false;
    return true;
}
} // namespace

const video_format* video_format_of(const char* path)
{
    const std::size_t length = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    const std::size_t base_length = slash == nullptr ? length : length - static_cast<std::size_t>(slash - path) - 1;
    for (const video_format& f : formats) {
        const std::size_t n = std::strlen(f.extension);
        // A name must have something before its extension.
        if (base_length > n && ends_in(path, length, f.extension))
            return &f;
    }
    return nullptr;
}
