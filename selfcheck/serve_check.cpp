// serve_check: the self-check page, for a class on a course's server.
//   serve_check [--listen HOST:PORT] [--behind-proxy]
// GET / is a form to upload or paste the exercise's convertCvGl.cpp; POST /check judges it with
// the kit, sandbox and judge the class check uses too, and answers with the verdict and the demo
// card as the GL window would show it, as a page or, asked for application/json, as JSON. Serves
// until SIGINT or SIGTERM, then answers the checks under way and exits with 0.
//
// Every request is bounded: 1 MiB of body, 64 KiB of headers, 10 s without a byte, 30 s for a
// request to arrive; 512 connections, 8 from one address; one check at a time for a client, a
// queue of at most sixteen times as many checks as run at once. Nothing of a submission is kept
// on disk past its answer; its verdict is kept in memory, under the hash of the file and of
// what judges it (verdict_key.h), for the same file sent again: the last 256 verdicts.
// libmicrohttpd parses the requests, forms included.
//
// The students' front on the kit, beside the class check and knowing nothing of it: the page's
// own words, style and answers are all in this file.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <netdb.h>
#include <set>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#define MHD_NO_DEPRECATION
#include <microhttpd.h>
// 413's name before libmicrohttpd 0.9.74 (Debian 11 has 0.9.72).
#ifndef MHD_HTTP_CONTENT_TOO_LARGE
#define MHD_HTTP_CONTENT_TOO_LARGE 413
#endif
#include <nlohmann/json.hpp>

#include "html.h"
#include "kit.h"
#include "sandbox.h"
#include "verdict_key.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static const size_t largestBody = 1024 * 1024;
static const unsigned connectionLimit = 512, connectionsPerAddress = 8;
static const unsigned idleSeconds = 10, arrivalSeconds = 30;

// File-scope, as the library's callbacks share it and take no more than one pointer.
static Kit kit;
static bool behindProxy = false;
static unsigned runningAtMost = 1, queueLimit = 16;

// The queue: how many checks run and wait, and which clients have one.
static std::mutex queueLock;
static std::condition_variable queueMoved;
static unsigned running = 0, waiting = 0;
static std::set<std::string> clientsChecking;
static bool stopping = false;
static long nextCheck = 0;

// The verdicts given, by their key, each with when it was last given: the oldest goes first.
struct Given {
    Verdict verdict;
    long used;
};
static const size_t verdictsKept = 256;
static std::string judging;
static std::mutex givenLock;
static std::map<std::string, Given> given;
static long givenCount = 0;

// The open connections, by socket: when the current request began to arrive, and whether it
// is being checked (the check has limits of its own).
struct Arrival {
    Clock::time_point since;
    bool checking, cut;
};
static std::mutex connectionsLock;
static std::map<int, Arrival> connections;

// What one request has sent so far.
struct Upload {
    MHD_PostProcessor* form = nullptr;
    std::string file, fileName, text;
    size_t received = 0;
    bool tooLarge = false;
};

static const char* const style = R"(body { font: 16px/1.5 sans-serif; max-width: 60em;
  margin: 2em auto; padding: 0 1em; color: #1a1a1a; background: #fff; }
h1 { font-size: 1.6em; }
label { display: block; font-weight: bold; margin-top: 1em; }
textarea { width: 100%; font: 14px/1.4 monospace; }
button { margin-top: 1em; font-size: 1em; padding: .5em 1.5em; background: #0b4f8a; color: #fff;
  border: 0; border-radius: 4px; }
button:focus, a:focus, textarea:focus, input:focus { outline: 3px solid #f0a000;
  outline-offset: 2px; }
a { color: #0b4f8a; }
.verdict { font-size: 1.4em; font-weight: bold; }
.ok { color: #146c2e; } .bad { color: #a4161a; }
.pictures { display: flex; gap: 2em; flex-wrap: wrap; }
figure { margin: 0; } img { image-rendering: pixelated; border: 1px solid #888; }
.drawing { margin: 1em 0; } .drawing img { max-width: 100%; height: auto; image-rendering: auto; }
pre { white-space: pre-wrap; background: #f3f3f3; padding: 1em; }
.warnings ul { margin: 0.2em 0; padding-left: 1.5em; }
.warnings code { white-space: pre-wrap; }
)";

static std::string pageOf(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           htmlEscaped(title) + "</title><link rel=\"stylesheet\" href=\"/style.css\"></head>\n" +
           "<body><main>\n" + body + "\n</main></body></html>\n";
}

static std::string formPage() {
    return pageOf(
        "Check your exercise",
        "<h1>Check your exercise</h1>\n"
        "<p>Upload your <code>pairview_blank/convertCvGl.cpp</code>, or paste it. It is compiled "
        "and run on the check's pictures in a sandbox on this server, and nothing of it is "
        "kept.</p>\n"
        "<form method=\"post\" action=\"/check\" enctype=\"multipart/form-data\">\n"
        "<label for=\"file\">Your convertCvGl.cpp</label>\n"
        "<input type=\"file\" id=\"file\" name=\"file\" accept=\".cpp,.cc,.cxx,text/plain\">\n"
        "<label for=\"text\">Or paste it here</label>\n"
        "<textarea id=\"text\" name=\"text\" rows=\"16\" spellcheck=\"false\"></textarea>\n"
        "<button type=\"submit\">Check my conversion</button>\n</form>");
}

static std::string resultPage(const Verdict& verdict, const std::string& fileName) {
    const bool ok = verdict.verdict == "ok";
    std::string body =
        "<h1>The check of " + htmlEscaped(fileName) + "</h1>\n" + feedbackHtml(verdict) + "\n";
    // A wrong verdict never stands above two pictures that look the same.
    const bool cardRight = !ok && cardComesOutRight(verdict);
    body += drawingHtml(verdict) + "\n";
    if (!cardRight) {
        body += "<div class=\"pictures\"><figure>" +
                inlinePicture(verdict.shown, "the demo card after r, with your conversion") +
                "<figcaption>After r, with your conversion</figcaption></figure><figure>" +
                inlinePicture(rightShown(), "the demo card after r, as it should be") +
                "<figcaption>As it should be</figcaption></figure></div>\n";
    }
    if (!verdict.compilerMessages.empty()) {
        body += "<details><summary>The compiler's messages</summary><pre>" +
                htmlEscaped(verdict.compilerMessages) + "</pre></details>\n";
    }
    return pageOf("The check: " + verdict.verdict,
                  body + "<p><a href=\"/\">Check another file</a></p>");
}

static std::string messagePage(const std::string& title, const std::string& text) {
    return pageOf(title, "<h1>" + htmlEscaped(title) + "</h1>\n<p>" + htmlEscaped(text) +
                             "</p>\n<p><a href=\"/\">Back to the form</a></p>");
}

static std::string jsonOf(const Verdict& verdict) {
    const nlohmann::ordered_json answer = {{"verdict", verdict.verdict},
                                           {"detail", verdict.reason},
                                           {"pictures_right", verdict.picturesRight},
                                           {"pictures", verdict.pictures},
                                           {"warnings", verdict.warnings}};
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Headers an answer adds to those every answer has.
using Headers = std::vector<std::pair<const char*, std::string>>;

static Headers retryAfter(int seconds) {
    return {{MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(seconds)}};
}

static MHD_Result respond(MHD_Connection* connection, unsigned status, const std::string& body,
                          const char* type, const Headers& headers = {}) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'none'; script-src 'self'; style-src 'self'; "
                            "img-src data:; form-action 'self'; base-uri 'none'; "
                            "frame-ancestors 'none'");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    for (const auto& [name, value] : headers) {
        MHD_add_response_header(response, name, value.c_str());
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

static bool wantsJson(MHD_Connection* connection) {
    const char* accept = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Accept");
    return accept != nullptr && std::strstr(accept, "application/json") != nullptr;
}

// A refusal, as a page or as JSON.
static MHD_Result refuse(MHD_Connection* connection, unsigned status, const std::string& title,
                         const std::string& text, const Headers& headers = {}) {
    if (wantsJson(connection)) {
        const nlohmann::json answer = {{"error", text}};
        return respond(connection, status,
                       answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "application/json", headers);
    }
    return respond(connection, status, messagePage(title, text), "text/html; charset=utf-8",
                   headers);
}

static int socketOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info != nullptr ? info->connect_fd : -1;
}

static void markChecking(MHD_Connection* connection, bool checking) {
    const std::lock_guard<std::mutex> lock(connectionsLock);
    const auto found = connections.find(socketOf(connection));
    if (found != connections.end()) {
        found->second.checking = checking;
        found->second.since = Clock::now();
    }
}

// The client: the peer's address, or behind a reverse proxy the address that the proxy put
// last into X-Forwarded-For.
static std::string clientOf(MHD_Connection* connection) {
    if (behindProxy) {
        const char* forwarded =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For");
        if (forwarded != nullptr) {
            std::string last = forwarded;
            last = last.substr(
                last.find_last_of(',') == std::string::npos ? 0 : last.find_last_of(',') + 1);
            const size_t first = last.find_first_not_of(' ');
            return first == std::string::npos ? "" : last.substr(first);
        }
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char host[NI_MAXHOST] = "";
    if (info != nullptr && info->client_addr != nullptr) {
        const socklen_t size =
            info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        getnameinfo(info->client_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    }
    return host;
}

enum class Admission { admitted, busyClient, queueFull, stopping };

// Waits for a place among the checks that run, if there is room to wait.
static Admission admit(const std::string& client) {
    std::unique_lock<std::mutex> lock(queueLock);
    if (stopping) {
        return Admission::stopping;
    }
    if (clientsChecking.count(client) != 0) {
        return Admission::busyClient;
    }
    if (running >= runningAtMost && waiting >= queueLimit) {
        return Admission::queueFull;
    }
    clientsChecking.insert(client);
    ++waiting;
    queueMoved.wait(lock, [] { return running < runningAtMost; });
    --waiting;
    ++running;
    return Admission::admitted;
}

static void leave(const std::string& client) {
    const std::lock_guard<std::mutex> lock(queueLock);
    --running;
    clientsChecking.erase(client);
    queueMoved.notify_all();
}

static Submission submissionOf(const Upload& upload) {
    Submission submission;
    submission.student = submission.name = "upload";
    submission.shownPath = "convertCvGl.cpp";
    submission.source = upload.file.empty() ? upload.text : upload.file;
    submission.problem = sourceProblem(submission.source);
    if (submission.problem.empty() && validUtf8(submission.source) != submission.source) {
        submission.problem = "not UTF-8 text";
    }
    return submission;
}

static bool givenBefore(const std::string& key, Verdict& verdict) {
    const std::lock_guard<std::mutex> lock(givenLock);
    const auto found = given.find(key);
    if (key.empty() || found == given.end()) {
        return false;
    }
    found->second.used = ++givenCount;
    verdict = found->second.verdict;
    return true;
}

static void keepGiven(const std::string& key, const Verdict& verdict) {
    const std::lock_guard<std::mutex> lock(givenLock);
    if (key.empty()) {
        return;
    }
    if (given.size() >= verdictsKept && given.find(key) == given.end()) {
        given.erase(std::min_element(given.begin(), given.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        }));
    }
    given[key] = {verdict, ++givenCount};
}

// The verdict of a submission: the one given before for the same file, or judged now. Only
// judged verdicts are kept, and not those where the check itself failed.
static Verdict verdictOf(const Submission& submission, long number) {
    const std::string key = submission.problem.empty() ? verdictKey(judging, submission) : "";
    Verdict verdict;
    if (givenBefore(key, verdict)) {
        return verdict;
    }
    verdict = judgeSubmission(kit, submission, number);
    const bool checkFailed = verdict.reason.rfind("the sandbox could not start", 0) == 0 ||
                             verdict.reason.rfind("the check could not write into", 0) == 0;
    if (!checkFailed) {
        keepGiven(key, verdict);
    }
    return verdict;
}

static MHD_Result check(MHD_Connection* connection, const Upload& upload) {
    const std::string client = clientOf(connection);
    switch (admit(client)) {
    case Admission::stopping:
        return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "The server is stopping",
                      "The server is stopping; try again in a minute.", retryAfter(60));
    case Admission::busyClient:
        return refuse(connection, MHD_HTTP_TOO_MANY_REQUESTS, "One check at a time",
                      "A check of yours is under way: wait for its answer, then try again.",
                      retryAfter(5));
    case Admission::queueFull:
        return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many checks at once",
                      "Too many checks are waiting; try again in a few seconds.", retryAfter(10));
    default:
        break;
    }
    long number;
    {
        const std::lock_guard<std::mutex> lock(queueLock);
        number = nextCheck++;
    }
    markChecking(connection, true);
    Verdict verdict = verdictOf(submissionOf(upload), number);
    markChecking(connection, false);
    leave(client);
    if (wantsJson(connection)) {
        return respond(connection, MHD_HTTP_OK, jsonOf(verdict), "application/json");
    }
    const std::string name = upload.fileName.empty() ? "your conversion" : upload.fileName;
    return respond(connection, MHD_HTTP_OK, resultPage(verdict, name), "text/html; charset=utf-8");
}

static MHD_Result takePart(void* context, MHD_ValueKind, const char* key, const char* fileName,
                           const char*, const char*, const char* data, uint64_t, size_t size) {
    Upload& upload = *static_cast<Upload*>(context);
    if (std::strcmp(key, "file") == 0) {
        upload.file.append(data, size);
        if (fileName != nullptr && upload.fileName.empty()) {
            upload.fileName = fileName;
        }
    } else if (std::strcmp(key, "text") == 0) {
        upload.text.append(data, size);
    }
    return MHD_YES;
}

// Whether the request's body is said to be a multipart form: the only kind the form sends, and
// the only kind read (the library would read a URL-encoded one as well).
static bool sendsMultipart(MHD_Connection* connection) {
    const char* type =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    const std::string multipart = "multipart/form-data";
    return type != nullptr && strncasecmp(type, multipart.c_str(), multipart.size()) == 0 &&
           (type[multipart.size()] == '\0' || type[multipart.size()] == ';' ||
            type[multipart.size()] == ' ');
}

static MHD_Result answer(void*, MHD_Connection* connection, const char* url, const char* method,
                         const char*, const char* data, size_t* dataSize, void** context) {
    const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
                     std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
    const bool page = std::strcmp(url, "/") == 0 || std::strcmp(url, "/style.css") == 0;
    const bool checking = std::strcmp(url, "/check") == 0;
    if (!page && !checking) {
        return refuse(connection, MHD_HTTP_NOT_FOUND, "Not here",
                      "There is nothing at this address: the form is at /.");
    }
    if (page ? !get : !post) {
        const char* allowed = page ? "GET, HEAD" : "POST";
        return refuse(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Not so",
                      std::string("This address takes ") + allowed + " only; the form is at /.",
                      {{MHD_HTTP_HEADER_ALLOW, allowed}});
    }
    if (std::strcmp(url, "/") == 0) {
        return respond(connection, MHD_HTTP_OK, formPage(), "text/html; charset=utf-8");
    }
    if (page) {
        return respond(connection, MHD_HTTP_OK, std::string(style) + textFormStyle,
                       "text/css; charset=utf-8");
    }
    Upload* upload = static_cast<Upload*>(*context);
    if (upload == nullptr) {
        const char* length =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
        if (length != nullptr && std::strtoull(length, nullptr, 10) > largestBody) {
            return refuse(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Too large",
                          "The upload is over 1 MiB; the exercise's file is far smaller.");
        }
        upload = new Upload;
        upload->form = sendsMultipart(connection)
                           ? MHD_create_post_processor(connection, 64 * 1024, takePart, upload)
                           : nullptr;
        *context = upload;
        if (upload->form == nullptr) {
            return refuse(connection, MHD_HTTP_BAD_REQUEST, "Not a form",
                          "Send the form: multipart/form-data with a field \"file\" or "
                          "\"text\".");
        }
        return MHD_YES;
    }
    if (*dataSize > 0) {
        upload->received += *dataSize;
        upload->tooLarge |= upload->received > largestBody;
        if (upload->tooLarge) {
            return MHD_NO; // a body without a length that goes on past 1 MiB: the end
        }
        if (MHD_post_process(upload->form, data, *dataSize) != MHD_YES) {
            return MHD_NO;
        }
        *dataSize = 0;
        return MHD_YES;
    }
    return check(connection, *upload);
}

static void finished(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    Upload* upload = static_cast<Upload*>(*context);
    if (upload != nullptr) {
        if (upload->form != nullptr) {
            MHD_destroy_post_processor(upload->form);
        }
        delete upload;
        *context = nullptr;
    }
}

static void connectionChanged(void*, MHD_Connection* connection, void**,
                              MHD_ConnectionNotificationCode change) {
    const int socket = socketOf(connection);
    const std::lock_guard<std::mutex> lock(connectionsLock);
    if (change == MHD_CONNECTION_NOTIFY_STARTED) {
        connections[socket] = {Clock::now(), false, false};
    } else {
        connections.erase(socket);
    }
}

// Ends every connection whose request has taken longer than arrivalSeconds to arrive (or its
// answer to leave): a client that trickles its headers a byte a second is never idle long
// enough for the idle limit. Shutting the socket makes the library close the connection.
static void watchArrivals(std::atomic<bool>& done) {
    while (!done) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Clock::time_point now = Clock::now();
        const std::lock_guard<std::mutex> lock(connectionsLock);
        for (auto& [socket, arrival] : connections) {
            if (!arrival.checking && !arrival.cut &&
                now - arrival.since > std::chrono::seconds(arrivalSeconds)) {
                shutdown(socket, SHUT_RDWR);
                arrival.cut = true;
            }
        }
    }
}

// HOST:PORT as an address to listen on; false when it is none.
static bool addressOf(const std::string& listen, sockaddr_storage& address, socklen_t& size) {
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size()) {
        return false;
    }
    std::string host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), listen.c_str() + colon + 1, &hints, &found) != 0) {
        return false;
    }
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    size = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

[[noreturn]] static void usage() {
    std::fputs("usage: scripts/serve-check [--listen HOST:PORT] [--behind-proxy]\n"
               "  --listen HOST:PORT  where to listen (default 127.0.0.1:8080; a course server: "
               "0.0.0.0:8080)\n"
               "  --behind-proxy      take the client's address from X-Forwarded-For, as a "
               "reverse proxy sets it\n",
               stderr);
    std::exit(2);
}

static std::string workFolder;

[[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "serve-check: %s\n", why.c_str());
    std::error_code error;
    if (!workFolder.empty()) {
        fs::remove_all(workFolder, error);
    }
    std::exit(1);
}

static void waitForTheChecksUnderWay() {
    std::unique_lock<std::mutex> lock(queueLock);
    stopping = true;
    queueMoved.wait(lock, [] { return running == 0 && waiting == 0; });
}

// Lets the answers already queued leave, for a few seconds at most.
static void waitForTheAnswers() {
    for (int tenth = 0; tenth < 100; ++tenth) {
        {
            const std::lock_guard<std::mutex> lock(connectionsLock);
            bool answering = false;
            for (const auto& [socket, arrival] : connections) {
                answering |= !arrival.cut && Clock::now() - arrival.since < std::chrono::seconds(1);
            }
            if (connections.empty() || !answering) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:8080";
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        if (arg == "--listen" && at + 1 < argc) {
            listen = argv[++at];
        } else if (arg == "--behind-proxy") {
            behindProxy = true;
        } else {
            usage();
        }
    }
    sockaddr_storage address{};
    socklen_t addressSize = 0;
    if (!addressOf(listen, address, addressSize)) {
        fail("not an address to listen on: " + listen + " (give HOST:PORT, such as 0.0.0.0:8080)");
    }
    // SIGINT and SIGTERM are waited for below, in this thread alone; every thread started from
    // here on blocks them. The sandboxes start with no signal blocked, in sessions of their own,
    // so that a Ctrl-C at the terminal reaches only this process.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const std::string problem = sandboxProblem();
    if (!problem.empty()) {
        fail(problem);
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/pairview-serve-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        fail("cannot make a working folder in " + pattern);
    }
    workFolder = pattern;
    std::string note;
    const std::string noKit = makeKit(workFolder, kit, note);
    if (!noKit.empty()) {
        fail(noKit);
    }
    if (!note.empty()) {
        std::printf("%s\n", note.c_str());
    }
    judging = judgingKey(kit);
    runningAtMost = checksAtOnce();
    queueLimit = 16 * runningAtMost;

    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
            MHD_USE_ITC | MHD_USE_ERROR_LOG | (address.ss_family == AF_INET6 ? MHD_USE_IPv6 : 0),
        0, nullptr, nullptr, answer, nullptr, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&address), MHD_OPTION_CONNECTION_LIMIT, connectionLimit,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, behindProxy ? 0u : connectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        size_t(64 * 1024), MHD_OPTION_NOTIFY_COMPLETED, finished, nullptr,
        MHD_OPTION_NOTIFY_CONNECTION, connectionChanged, nullptr, MHD_OPTION_END);
    if (daemon == nullptr) {
        fail("cannot listen on " + listen + ": " + std::strerror(errno));
    }
    std::atomic<bool> done{false};
    std::thread watcher(watchArrivals, std::ref(done));

    // The port the system chose, where port 0 was asked for.
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    const std::string port = bound != nullptr ? std::to_string(bound->port) : "?";
    std::printf("Self-check page on http://%s:%s/ (Ctrl-C or SIGTERM ends it)\n",
                listen.substr(0, listen.rfind(':')).c_str(), port.c_str());
    std::printf("Checks at once: %u; at most %u more wait in the queue; one at a time for a "
                "client%s.\n",
                runningAtMost, queueLimit, behindProxy ? ", taken from X-Forwarded-For" : "");
    std::printf("%s\n", sandboxLimitsHeld().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&ending, &signal);
    std::printf("%s: taking no new checks, answering the %u under way\n",
                signal == SIGINT ? "SIGINT" : "SIGTERM", running + waiting);
    std::fflush(stdout);
    const MHD_socket listener = MHD_quiesce_daemon(daemon);
    if (listener != MHD_INVALID_SOCKET) {
        close(listener);
    }
    waitForTheChecksUnderWay();
    waitForTheAnswers();
    MHD_stop_daemon(daemon);
    done = true;
    watcher.join();
    std::error_code error;
    fs::remove_all(workFolder, error);
    std::printf("Stopped.\n");
    return 0;
}
