/*
 * A loopback time-stamp authority for tests, plus shell helpers. The constructor writes an openssl
 * TSA config, makes a root and a TSA certificate with the openssl command line, then binds a
 * listener on an ephemeral loopback port and serves on a background thread. If any step fails, it
 * returns without starting the thread. serve handles one connection at a time and wakes every 100
 * ms to see m_stopping, which the destructor sets before joining. respond reads one HTTP request
 * and answers according to m_answer: an HTTP 500, a body that is no time-stamp, a rejection, a
 * reply for other data, or a real reply from `openssl ts -reply`. freePort and waitUntilListening
 * give a loopback port with no listener and a way to wait until something listens on one.
 */
#include "TestAuthority.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plugwell::test {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& content) {
    // Writes in binary and truncates. Errors are not reported.
    std::ofstream(file, std::ios::binary) << content;
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void sendAll(int connection, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
        // send may write only part of the data, so the loop resumes at the offset. MSG_NOSIGNAL
        // keeps a closed peer from raising SIGPIPE. On any error, the rest is silently dropped.
        const ssize_t sent = ::send(connection, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        at += static_cast<std::size_t>(sent);
    }
}

}  // namespace

bool runShell(const std::string& command) {
    // True only if the shell ran and the command exited 0.
    return std::system(command.c_str()) == 0;
}

std::string shellWord(const fs::path& path) {
    // The path is wrapped in single quotes, and each ' becomes '\'' (close, escaped quote,
    // reopen), so it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TestAuthority::TestAuthority(const fs::path& folder) : m_folder(folder), m_root(folder / "root.pem") {
    const std::string at = shellWord(folder);
    // `openssl ts -reply` needs a critical timeStamping key usage on the signing certificate.
    write(folder / "tsa.ext", "extendedKeyUsage=critical,timeStamping\n");
    // The config uses absolute paths. The serial file starts at 01 and is advanced by openssl on
    // each reply.
    write(folder / "tsa.cnf",
          "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + (folder / "serial").string() +
              "\nsigner_cert = " + (folder / "tsa.pem").string() + "\ncerts = " + m_root.string() +
              "\nsigner_key = " + (folder / "tsa.key").string() +
              "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha1, sha256, sha512\n"
              "accuracy = secs:1\ness_cert_id_alg = sha256\n");
    write(folder / "serial", "01\n");
    // The commands are chained with &&, so any failure makes `made` false. Because of the leading
    // cd, every file lands in the folder.
    const bool made =
        runShell("cd " + at +
                 " && openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 "
                 "-subj '/CN=Plugwell Test TSA Root' >/dev/null 2>&1"
                 " && openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr "
                 "-subj '/CN=Plugwell Test TSA' >/dev/null 2>&1"
                 " && openssl x509 -req -in tsa.csr -CA root.pem -CAkey root.key -CAcreateserial -days 3650 "
                 "-extfile tsa.ext -out tsa.pem >/dev/null 2>&1"
                 // A query of other data, for the answer that stamps something else.
                 " && printf other > other.txt && openssl ts -query -data other.txt -sha256 -cert "
                 "-out other.tsq 2>/dev/null");
    if (!made)
        return;
    // sin_port is left zero, so the kernel picks a free port, and getsockname reads it back.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    // The thread starts last, after m_port is set, so url() is valid once the constructor returns.
    m_thread = std::thread([this] { serve(); });
}

TestAuthority::~TestAuthority() {
    // serve sees the flag within one 100 ms poll. The listener is closed only after the join, so
    // the thread never polls a closed descriptor.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

std::string TestAuthority::url() const {
    // respond ignores the method and the path, so any request to this port is answered.
    return "http://127.0.0.1:" + std::to_string(m_port) + "/tsa";
}

std::string TestAuthority::rootPem() const {
    return read(m_root);
}

std::string freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);  // nothing listens there now
    // The port is read back from the probe socket before it closes, and nothing is listening there
    // afterwards.
    return std::to_string(ntohs(address.sin_port));
}

bool waitUntilListening(const std::string& port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // stoi throws if the text is not a number.
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    // 50 attempts, 100 ms apart, is about five seconds. Each attempt uses a fresh socket, because
    // a socket whose connect failed is not reused.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (connected)
            return true;
        ::usleep(100000);
    }
    return false;
}

void TestAuthority::serve() {
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // A timeout or a poll error just loops, so m_stopping is checked again.
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        respond(connection);
        ::close(connection);
    }
}

void TestAuthority::respond(int connection) {
    std::string request;
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyLength = 0;
    char buffer[4096];
    while (true) {
        // Once the header end is found, the header is lowercased, so "Content-Length" matches in
        // any case. 15 is the length of "content-length:", and stoul skips the space after it.
        // With "Content-Length: 59", the loop reads until it holds the header plus 59 bytes. A
        // missing header means an empty body.
        if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
            headerEnd += 4;
            std::string lower;
            for (const char c : request.substr(0, headerEnd))
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::size_t field = lower.find("content-length:");
            bodyLength = field == std::string::npos ? 0 : std::stoul(lower.substr(field + 15));
        }
        if (headerEnd != std::string::npos && request.size() >= headerEnd + bodyLength)
            break;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        // If the peer closes or fails before the request is complete, nothing is sent.
        if (got <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // m_answer is read once, so one request gets a single, consistent answer.
    const Answer answer = m_answer;
    if (answer == Answer::HttpError) {
        sendAll(connection,
                "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    std::string body = "this is not a time-stamp";
    if (answer != Answer::NotATimestamp) {
        // The query body is always saved. For OtherStamp, the reply is still made from other.tsq,
        // so it stamps different data.
        write(m_folder / "query.tsq", request.substr(headerEnd, bodyLength));
        const std::string query = answer == Answer::OtherStamp ? "other.tsq" : "query.tsq";
        if (answer == Answer::Refusal) {
            // A TimeStampResp of status 2 (rejection) and no token: SEQUENCE { SEQUENCE { INTEGER 2 } }.
            body = std::string("\x30\x05\x30\x03\x02\x01\x02", 7);
        } else if (runShell("cd " + shellWord(m_folder) +
                            " && openssl ts -reply -config tsa.cnf -queryfile " + query +
                            " -out reply.tsr 2>/dev/null")) {
            body = read(m_folder / "reply.tsr");
        }
    }
    // Connection: close matches serve, which closes the socket right after respond returns.
    sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

}  // namespace plugwell::test
