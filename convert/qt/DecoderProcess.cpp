#include "convert/qt/DecoderProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "BuildConfig.h"
#include "common/ChildProcess.h"
#include "common/FileWrite.h"
#include "common/StrFormat.h"

namespace kolvara {
namespace {

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// A memory file that can be sealed.
UniqueFd NewMemoryFile(const char* name) {
    return UniqueFd(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
}

// A read-only mapping of a picture's pixels; the image made of it unmaps it.
// From this size on, a picture's pages are unmapped on a thread of their own.
constexpr size_t kUnmapAside = size_t{8} << 20;

struct Mapping {
    void* address = nullptr;
    size_t length = 0;
    ~Mapping() {
        if (!address) return;
        // A large picture's pages take milliseconds to unmap; whoever drops
        // it (the window, about to show the next picture) goes on meanwhile.
        if (length >= kUnmapAside) {
            try {
                std::thread([a = address, n = length] { munmap(a, n); }).detach();
                return;
            } catch (const std::system_error&) {
                // no thread to be had: unmapped here
            }
        }
        munmap(address, length);
    }
};

void ReleaseMapping(void* mapping) { delete static_cast<std::shared_ptr<Mapping>*>(mapping); }

}  // namespace

// ---- LoadCancel ---------------------------------------------------------------

LoadCancel::LoadCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void LoadCancel::Cancel() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd_.get(), &one, sizeof one);
}

bool LoadCancel::Cancelled() const {
    pollfd p{fd_.get(), POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// ---- PictureBytes ---------------------------------------------------------------

PictureBytes::~PictureBytes() {
    if (data_) munmap(const_cast<char*>(data_), size_ == 0 ? 1 : size_);
}

PictureBytes::PictureBytes(PictureBytes&& other) noexcept
    : fd_(std::move(other.fd_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

PictureBytes& PictureBytes::operator=(PictureBytes&& other) noexcept {
    if (this != &other) {
        this->~PictureBytes();
        new (this) PictureBytes(std::move(other));
    }
    return *this;
}

bool PictureBytes::Seal() {
    if (fcntl(fd_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
        0)
        return false;
    if (size_ == 0) return true;
    // Its pages are all there: mapped at once.
    void* data = mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_.get(), 0);
    if (data == MAP_FAILED) return false;
    data_ = static_cast<const char*>(data);
    return true;
}

std::optional<PictureBytes> PictureBytes::Read(int fd, uint64_t length, const LoadCancel* cancel) {
    PictureBytes bytes;
    bytes.fd_ = NewMemoryFile("kolvara-picture");
    if (!bytes.fd_.valid() || ftruncate(bytes.fd_.get(), static_cast<off_t>(length)) != 0)
        return std::nullopt;
    // Read in pieces through a small buffer and written into the memory file,
    // which makes its pages in one go (mapping it would fault each one); a
    // cancel is seen between pieces.
    uint64_t done = 0;
    if (length > 0) {
        constexpr uint64_t kPiece = uint64_t{256} << 10;
        const std::unique_ptr<char[]> piece(new (std::nothrow) char[kPiece]);
        if (!piece) return std::nullopt;
        while (done < length) {
            if (cancel && cancel->Cancelled()) {
                errno = ECANCELED;
                return std::nullopt;
            }
            const ssize_t n =
                pread(fd, piece.get(), static_cast<size_t>(std::min(kPiece, length - done)),
                      static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;  // the file is shorter than it was
            if (!WriteAllAt(bytes.fd_.get(), {piece.get(), static_cast<size_t>(n)}, done))
                return std::nullopt;
            done += static_cast<uint64_t>(n);
        }
    }
    if (done < length && ftruncate(bytes.fd_.get(), static_cast<off_t>(done)) != 0)
        return std::nullopt;
    bytes.size_ = static_cast<size_t>(done);
    if (!bytes.Seal()) return std::nullopt;
    return bytes;
}

std::optional<PictureBytes> PictureBytes::Copy(std::string_view data) {
    PictureBytes bytes;
    bytes.fd_ = NewMemoryFile("kolvara-picture");
    if (!bytes.fd_.valid()) return std::nullopt;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(bytes.fd_.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<size_t>(n);
    }
    bytes.size_ = data.size();
    if (!bytes.Seal()) return std::nullopt;
    return bytes;
}

// ---- The helper ----------------------------------------------------------------

QString DecoderHelperPath() {
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString programs = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        candidates << programs + QString::fromLatin1(kDecoderHelperName)
                   << QDir::cleanPath(programs + QString::fromUtf8(build::kDecoderFromPrograms));
    }
    candidates << QString::fromUtf8(build::kDecoderInstallPath);
    for (const QString& candidate : candidates)
        if (IsExecutableFile(candidate)) return candidate;
    return {};
}

// ---- DecoderRun -----------------------------------------------------------------

// Shared by the run and the thread that waits for the helper.
struct DecoderRun::State {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the waiting thread.
    std::shared_ptr<Mapping> pixels;
    std::optional<PixelSize> size;  // from SIZE
    int32_t rows = 0;               // from ROWS
    bool ended = false;
    bool done = false;  // DONE came: the outcome was settled before the helper ended
    DecoderOutcome outcome;

    // Read by the waiting thread only.
    std::optional<PixelSize> expected;
    std::string message;  // a message not yet whole
    bool wrongAnswer = false;

    UniqueFd pixelFd;
    UniqueFd stop;  // readable when the run is to end
    std::thread waiter;

    // One piece of the helper's standard output; false to stop it.
    bool Take(std::string_view piece);
    bool TakeMessage(const DecoderMessage& message);
    // The whole picture as the outcome; with the mutex held.
    void TakePicture();
};

bool DecoderRun::State::Take(std::string_view piece) {
    while (!piece.empty()) {
        const size_t part = std::min(piece.size(), kDecoderMessageSize - message.size());
        message.append(piece.substr(0, part));
        piece.remove_prefix(part);
        if (message.size() < kDecoderMessageSize) return true;
        const std::optional<DecoderMessage> decoded = DecodeDecoderMessage(message);
        message.clear();
        if (!decoded || !TakeMessage(*decoded)) {
            wrongAnswer = true;
            return false;
        }
    }
    return true;
}

void DecoderRun::State::TakePicture() {
    auto* owner = new std::shared_ptr<Mapping>(pixels);
    const auto width = static_cast<int>(size->width);
    const QImage image(static_cast<const uchar*>(pixels->address), width,
                       static_cast<int>(size->height), static_cast<qsizetype>(width) * 4,
                       QImage::Format_RGB32, ReleaseMapping, owner);
    if (image.isNull()) {
        delete owner;
        outcome.outOfResources = true;
    } else {
        outcome.image = image;
    }
}

bool DecoderRun::State::TakeMessage(const DecoderMessage& m) {
    if (m.kind == DecoderMessageKind::kDone) {
        // Only after every row, and the last word: the helper is stopped
        // here, and the picture is the program's without waiting for the
        // helper's end (its memory takes a moment to go).
        if (!pixels || m.first != 0 || m.second != 0 || rows != size->height) return false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            TakePicture();
            done = true;
            ended = true;
        }
        changed.notify_all();
        return false;
    }
    if (m.kind == DecoderMessageKind::kSize) {
        if (size) return false;  // one picture only
        const PixelSize announced{m.first, m.second};
        if (expected && announced != *expected) return false;
        if (!PictureSizeAllowed(announced)) {
            // Nothing may follow but the end.
            const std::lock_guard<std::mutex> lock(mutex);
            outcome.tooLarge = announced;
            size = announced;
            return true;
        }
        auto mapping = std::make_shared<Mapping>();
        mapping->length = static_cast<size_t>(announced.width * announced.height) * 4;
        void* address = mmap(nullptr, mapping->length, PROT_READ, MAP_SHARED, pixelFd.get(), 0);
        if (address == MAP_FAILED) {
            const std::lock_guard<std::mutex> lock(mutex);
            outcome.outOfResources = true;
            return false;
        }
        mapping->address = address;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            pixels = std::move(mapping);
            size = announced;
        }
        changed.notify_all();
        return true;
    }
    // ROWS: more rows than before, within the picture.
    if (!pixels || m.second != 0 || static_cast<int64_t>(m.first) <= rows ||
        static_cast<int64_t>(m.first) > size->height)
        return false;
    // The rows' pages are mapped in one call, as they come: a fault at a time
    // costs far more. (Older kernels fault them as usual.)
    const auto rowBytes = static_cast<size_t>(size->width) * 4;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t from = static_cast<size_t>(rows) * rowBytes / page * page;
    const size_t to = static_cast<size_t>(m.first) * rowBytes;
    madvise(static_cast<char*>(pixels->address) + from, to - from, MADV_POPULATE_READ);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        rows = static_cast<int32_t>(m.first);
    }
    changed.notify_all();
    return true;
}

namespace {

std::string HelperAnswerWrong() { return "描画用の補助プログラムの応答が正しくありません"; }

// What the helper's end means for the picture.
void Conclude(const ChildResult& result, const DecoderLimits& limits, DecoderOutcome& outcome,
              bool wrongAnswer, bool complete) {
    const auto seconds = [](auto duration) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    };
    switch (result.end) {
        case ChildResult::End::kNotStarted:
            outcome.reason =
                StrFormat("描画用の補助プログラム %s を起動できません", kDecoderHelperName);
            return;
        case ChildResult::End::kCancelled: outcome.cancelled = true; return;
        case ChildResult::End::kTimedOut:
            outcome.reason =
                StrFormat("描画が制限時間の %lld 秒以内に終わりません", seconds(limits.wallClock));
            return;
        case ChildResult::End::kTooMuchOutput:
            if (!outcome.outOfResources) outcome.reason = HelperAnswerWrong();
            return;
        case ChildResult::End::kSignalled:
            // SIGXCPU at the soft limit of CPU time, SIGKILL at the hard one.
            if (result.signal == SIGXCPU || result.signal == SIGKILL) {
                outcome.reason =
                    StrFormat("描画が処理時間の上限の %d 秒を超えました", limits.cpuSeconds);
            } else {
                outcome.reason = "描画中に異常終了しました";
            }
            return;
        case ChildResult::End::kExited: break;
    }
    const int status = result.exitCode;
    const bool sizeRefused = outcome.tooLarge.has_value();
    const bool sizeKnown =
        sizeRefused && outcome.tooLarge->width > 0 && outcome.tooLarge->height > 0;
    if (wrongAnswer) {
        outcome.reason = HelperAnswerWrong();
    } else if (status == 0) {
        if (!complete || sizeRefused) outcome.reason = HelperAnswerWrong();
    } else if (status == static_cast<int>(DecoderFailure::kOutOfMemory)) {
        outcome.outOfResources = true;
    } else if (status == static_cast<int>(DecoderFailure::kTooLarge)) {
        if (!sizeKnown) {
            outcome.reason = *DecoderFailureReason(status);
            outcome.tooLarge.reset();
        }
    } else if (status == static_cast<int>(DecoderFailure::kWrongFormat)) {
        outcome.wrongFormat = true;
    } else if (status == static_cast<int>(DecoderFailure::kJpegForQt)) {
        outcome.jpegForQt = true;
    } else {
        outcome.reason = DecoderFailureReason(status).value_or("描画中に異常終了しました");
    }
    // A refused size counts only with its own failure.
    if (status != static_cast<int>(DecoderFailure::kTooLarge)) outcome.tooLarge.reset();
}

}  // namespace

DecoderRun::DecoderRun(const PictureBytes& bytes, const DecoderFormat& format,
                       std::optional<PixelSize> expected, const LoadOptions& options)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.expected = expected;
    const QString program = options.helper.isEmpty() ? DecoderHelperPath() : options.helper;
    const auto length = static_cast<uint64_t>(bytes.View().size());
    const DecoderLimits limits =
        expected ? DecoderLimitsFor(*expected, length) : UnsizedLimitsFor(length);

    const auto endNow = [&](std::string reason, bool outOfResources = false) {
        s.outcome.reason = std::move(reason);
        s.outcome.outOfResources = outOfResources;
        s.ended = true;
    };
    if (program.isEmpty()) {
        endNow(StrFormat("描画用の補助プログラム %s が見つかりません", kDecoderHelperName));
        return;
    }
    // Room for the largest picture; the helper cannot make it shorter (which
    // would fault the program's reads) or longer.
    s.pixelFd = NewMemoryFile("kolvara-pixels");
    s.stop = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!s.pixelFd.valid() || !s.stop.valid() ||
        ftruncate(s.pixelFd.get(), static_cast<off_t>(kPixelBufferBytes)) != 0 ||
        fcntl(s.pixelFd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        endNow({}, true);
        return;
    }

    auto request = std::make_shared<ChildRequest>();
    request->program = QFile::encodeName(program).toStdString();
    request->args = {DecoderFormatName(format.format, format.jpegThroughQt),
                     std::to_string(limits.cpuSeconds), std::to_string(limits.addressSpace)};
    request->passFds = {bytes.Fd(), s.pixelFd.get()};
    request->timeout = limits.wallClock;
    request->maxOutput = kDecoderMessageSize * (2 + static_cast<size_t>(kMaxPictureSide));
    request->keepStderr = !qEnvironmentVariableIsEmpty("KOLVARA_DEBUG");
    request->cancelFds = {s.stop.get()};
    if (options.cancel) request->cancelFds.push_back(options.cancel->Fd());

    // The thread holds the state and the request, so that neither goes before it ends.
    const auto wait = [state = state_, request, limits] {
        const ChildResult result =
            RunChild(*request, [&](std::string_view piece) { return state->Take(piece); });
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            if (state->done) return;  // settled by DONE
            const bool complete = state->size && state->rows == state->size->height;
            Conclude(result, limits, state->outcome, state->wrongAnswer, complete);
            if (result.end == ChildResult::End::kExited && result.exitCode == 0 && complete &&
                !state->wrongAnswer && state->outcome.reason.empty())
                state->TakePicture();
            state->ended = true;
        }
        state->changed.notify_all();
    };
    try {
        s.waiter = std::thread(wait);
    } catch (const std::system_error&) {
        wait();  // no thread to be had: run here and now
    }
}

DecoderRun::~DecoderRun() {
    State& s = *state_;
    if (!s.waiter.joinable()) return;
    if (Settled()) {
        // The helper, already stopped, is reaped by the thread on its own.
        s.waiter.detach();
        return;
    }
    const uint64_t one = 1;
    if (s.stop.valid()) {
        [[maybe_unused]] const ssize_t n = write(s.stop.get(), &one, sizeof one);
    }
    s.waiter.join();
}

bool DecoderRun::Settled() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done;
}

std::optional<RasterView> DecoderRun::WaitForPixels() const {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.pixels || s.ended; });
    if (!s.pixels) return std::nullopt;
    RasterView view;
    view.bits = static_cast<const uint32_t*>(s.pixels->address);
    view.width = static_cast<int32_t>(s.size->width);
    view.height = static_cast<int32_t>(s.size->height);
    view.stride = view.width;
    view.progress = this;
    return view;
}

bool DecoderRun::WaitForRows(int32_t count) const {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.rows >= count || s.ended; });
    return s.rows >= count;
}

DecoderOutcome DecoderRun::Finish() {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.ended; });
    if (!s.done) {
        // The outcome is the thread's until it has ended.
        lock.unlock();
        if (s.waiter.joinable()) s.waiter.join();
        lock.lock();
    }
    return std::move(s.outcome);
}

}  // namespace kolvara
