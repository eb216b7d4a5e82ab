#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace plugwell::test {

// Runs a shell command line; true when it exits 0.
bool runShell(const std::string& command);
// A TCP port of 127.0.0.1 where nothing listens now.
std::string freePort();
// Waits up to five seconds until something accepts connections on the port of 127.0.0.1.
bool waitUntilListening(const std::string& port);
// A path as one word for /bin/sh.
std::string shellWord(const std::filesystem::path& path);

// An RFC 3161 time-stamp authority on 127.0.0.1 for pack's tests: a root and a time-stamping
// certificate made by the openssl command at test time, and a small HTTP responder (one request
// per connection) that answers each POST with what `openssl ts -reply` makes of it, or with the
// fault it is told to show. Stops when it goes.
class TestAuthority {
public:
    enum class Answer {
        Stamp,         // a good time-stamp of the query
        HttpError,     // HTTP 500
        Refusal,       // a TimeStampResp whose status is "rejection"
        OtherStamp,    // a good time-stamp, but of another query
        NotATimestamp  // HTTP 200 with bytes that are no TimeStampResp
    };

    explicit TestAuthority(const std::filesystem::path& folder);
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    bool ready() const { return m_listener >= 0; }
    std::string url() const;
    void answer(Answer answer) { m_answer = answer; }
    const std::filesystem::path& rootCertificate() const { return m_root; }
    std::string rootPem() const;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    void serve();
    void respond(int connection);

    std::filesystem::path m_folder;
    std::filesystem::path m_root;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<Answer> m_answer{Answer::Stamp};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace plugwell::test
