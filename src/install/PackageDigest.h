#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace plugwell {

// The SHA-256 of a package file, for the install record, taken on a thread of its own while the
// package is checked and unpacked, so that nobody waits for a second read of it. Dropping it
// stops the reading.
class PackageDigest {
public:
    explicit PackageDigest(std::filesystem::path package);
    ~PackageDigest();
    PackageDigest(const PackageDigest&) = delete;
    PackageDigest& operator=(const PackageDigest&) = delete;

    // Lower-case hex once read; "" when the file could not be read.
    std::string result();

private:
    std::atomic<bool> m_stop{false};
    std::string m_result;
    std::thread m_thread;
};

}  // namespace plugwell
