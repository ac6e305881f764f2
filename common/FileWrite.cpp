#include "common/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/Error.h"
#include "common/StrFormat.h"

namespace kolvara {

void WriteFileReplacing(const std::string& path, std::string_view data) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw Error(StrFormat("ファイル %s を作成できません", path.c_str()));
    // mkstemp creates 0600; give the file the permissions a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    bool ok = true;
    for (size_t done = 0; ok && done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        throw Error("ストリームへの書き込みエラー");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        throw Error(StrFormat("ファイル %s を作成できません", path.c_str()));
    }
}

}  // namespace kolvara
