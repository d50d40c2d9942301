// A real file for update that fails on purpose: after a number of bytes (as a full
// disk would), at the flush or at the close. The bytes before a failure do reach the
// file, so tests see what a real half-done write leaves behind.
#pragma once

#include "programming/FileForUpdate.h"

#include <cerrno>
#include <system_error>

class FaultyFileForUpdate : public FileForUpdate {
public:
    struct Faults {
        int64_t bytesBeforeFailure = -1; // -1: writes never fail
        bool failFlush = false;
        bool failClose = false;
    };

    FaultyFileForUpdate(std::unique_ptr<FileForUpdate> file, Faults faults)
        : file(std::move(file)), faults(faults) {}

    int64_t size() const override { return file->size(); }

    void writeAt(int64_t offset, const unsigned char* bytes, std::size_t count) override {
        if (faults.bytesBeforeFailure >= 0 &&
            written + static_cast<int64_t>(count) > faults.bytesBeforeFailure) {
            const auto allowed = static_cast<std::size_t>(faults.bytesBeforeFailure - written);
            file->writeAt(offset, bytes, allowed);
            written += static_cast<int64_t>(allowed);
            throw std::system_error(ENOSPC, std::system_category(), "write");
        }
        file->writeAt(offset, bytes, count);
        written += static_cast<int64_t>(count);
    }

    void flush() override {
        if (faults.failFlush) {
            throw std::system_error(EIO, std::system_category(), "flush");
        }
        file->flush();
    }

    void close() override {
        file->close();
        if (faults.failClose) {
            throw std::system_error(EIO, std::system_category(), "close");
        }
    }

private:
    std::unique_ptr<FileForUpdate> file;
    Faults faults;
    int64_t written = 0;
};
