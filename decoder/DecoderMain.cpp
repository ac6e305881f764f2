// kolvara-decoder: decodes or draws one picture for the picture loader of
// kolvara and kolvara-convert, in a process of its own inside a sandbox, so
// that whatever a hostile file does to a decoder ends as a refusal in the
// program. The request and the answer are described in decoder/Protocol.h.
#include <dlfcn.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/Module.h"
#include "decoder/PixelOutput.h"
#include "decoder/Protocol.h"
#include "decoder/Sandbox.h"
#include "decoder/SandboxProbe.h"
#include "decoder/jpeg/JpegPicture.h"

#if defined(KOLVARA_ADDRESS_SANITIZER)
// The sanitizer reserves far more address space than any limit would allow;
// its own allocator keeps to this instead.
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=3072"; }
#endif

namespace {

using namespace kolvara;

constexpr int kInputFd = 3;
constexpr int kPixelFd = 4;

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Ends the process without running destructors or exit handlers: the
// decoders' state is of no further use, and nothing is left to be written.
[[noreturn]] void End(int status) { _exit(status); }
[[noreturn]] void End(DecoderFailure failure) { End(static_cast<int>(failure)); }

// The folder the helper was started from, where its modules are.
std::string OwnFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string_view self(path, static_cast<size_t>(n));
    return std::string(self.substr(0, self.rfind('/')));
}

// Loads the module for the format; nullptr for the formats decoded here.
DecoderModule* LoadModule(const DecoderFormat& format) {
    const std::string file = DecoderModuleFor(format);
    if (file.empty()) return nullptr;
    const std::string path = OwnFolder() + "/" + file;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) End(DecoderFailure::kSandbox);
    const auto entry = reinterpret_cast<DecoderModuleEntry>(dlsym(library, kDecoderModuleEntry));
    DecoderModule* module = entry ? entry() : nullptr;
    if (!module) End(DecoderFailure::kSandbox);
    return module;
}

// The picture's bytes: a private, writable copy of the sealed memory file.
std::span<char> MapInput(uint64_t maxBytes) {
    struct stat info {};
    if (fstat(kInputFd, &info) != 0 || info.st_size <= 0 ||
        static_cast<uint64_t>(info.st_size) > maxBytes)
        End(DecoderFailure::kBadRequest);
    const auto size = static_cast<size_t>(info.st_size);
    void* bytes =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_POPULATE, kInputFd, 0);
    if (bytes == MAP_FAILED)
        End(errno == ENOMEM ? DecoderFailure::kOutOfMemory : DecoderFailure::kBadRequest);
    return {static_cast<char*>(bytes), size};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    // The sandbox's own test: --probe NAME ARGUMENT, then the request.
    std::optional<std::string_view> probe;
    const char* probeArgument = "";
    if (args.size() == 6 && args[0] == "--probe") {
        probe = args[1];
        probeArgument = argv[3];
        args.erase(args.begin(), args.begin() + 3);
    }
    if (args.size() != 3) End(DecoderFailure::kBadRequest);
    const std::optional<DecoderFormat> format = DecoderFormatNamed(args[0]);
    const auto cpuSeconds = ParseNumber<int>(args[1]);
    const auto addressSpace = ParseNumber<uint64_t>(args[2]);
    if (!format || !cpuSeconds || *cpuSeconds < 1 || !addressSpace)
        End(DecoderFailure::kBadRequest);

    // The limits hold before anything else happens.
    ProcessLimits limits;
    limits.cpuSeconds = *cpuSeconds;
    // Only the pixel memory file is written, and no further than its end.
    limits.fileBytes = kPixelBufferBytes;
#if !defined(KOLVARA_ADDRESS_SANITIZER)
    limits.addressSpace = *addressSpace;
#endif
    if (!DieWithParent() || !LimitThisProcess(limits)) End(DecoderFailure::kSandbox);

    const std::span<char> bytes = MapInput(MaxPictureBytes(format->format));
    DecoderModule* module = LoadModule(*format);
    SandboxPolicy policy;
    policy.pixelFd = kPixelFd;
    if (module && !module->Prepare(*format, &policy.readableFolders)) End(DecoderFailure::kSandbox);
    if (EnterSandbox(policy) == SandboxResult::kFailed) End(DecoderFailure::kSandbox);
    if (probe) End(RunSandboxProbe(*probe, probeArgument));

    PixelOutput output(kPixelFd, STDOUT_FILENO);
    std::optional<DecoderFailure> failure;
    try {
        failure = module ? module->Decode(*format, bytes, output)
                         : DecodeJpegPicture({bytes.data(), bytes.size()}, output);
    } catch (const std::bad_alloc&) {
        failure = DecoderFailure::kOutOfMemory;
    }
    if (failure) End(*failure);
    // A decoder that says it is done has done every row.
    if (!output.SendDone()) End(DecoderFailure::kUnreadable);
    End(0);
}
