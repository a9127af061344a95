// The self-check page, served for real on loopback: driven by headless Chromium through its
// DevTools protocol, asked by curl for JSON, sent bad and slow requests over raw sockets, given
// hostile submissions, and stopped by SIGTERM and by Ctrl-C in a real terminal mid-check.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devtools.h"
#include "harness.h"
#include "sandbox.h"
#include "test_card.h"

namespace fs = std::filesystem;
using nlohmann::json;

static std::string withMapping(const std::string& fromI, const std::string& fromK) {
    return exerciseWithMapping(readFile(SHIPPED_EXERCISE), fromI, fromK);
}

static const std::string rightExercise = withMapping("fromI = H - 1 - i;", "fromK = N - 1 - k;");
static const std::string endlessLoop =
    "#include \"convertCvGl.h\"\nvoid convertCvGl(IplImage*) { for (volatile int x = 0;; x = x "
    "+ 1) {} }\n";

// A server of our own, on a port the system chose.
struct Server {
    pid_t pid;
    std::string root, url, out;
    int port;
};

// Every server a test started, ended after it even when the test stops early.
static std::vector<pid_t> serversStarted;

static Server startServer(const std::vector<std::string>& flags = {}) {
    Server server{-1, makeTree(cv::Mat()).root, "", "", 0};
    server.out = server.root + "/server.out";
    std::vector<std::string> argv = {SERVE_CHECK_PROGRAM, "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    server.pid = forkEndingWithTest();
    if (server.pid == 0) {
        setsid();
        const int out = open(server.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("TMPDIR", server.root.c_str(), 1);
        execOrDie(argv);
    }
    serversStarted.push_back(server.pid);
    for (int tenth = 0; tenth < 600 && server.port == 0; ++tenth) {
        const std::string said = readFile(server.out);
        const size_t at = said.find("Self-check page on http://127.0.0.1:");
        if (at != std::string::npos && said.find("Limits: ", at) != std::string::npos) {
            server.port = std::atoi(said.c_str() + at + 36);
        }
        usleep(100000);
    }
    server.url = "http://127.0.0.1:" + std::to_string(server.port);
    return server;
}

static int stopServer(const Server& server, int signal = SIGTERM) {
    kill(server.pid, signal);
    return waitForExit(server.pid, 60);
}

// curl's answer: the body, then a last line with the status code.
struct Answer {
    int status;
    std::string body, headers;
};

static Answer ask(const Server& server, const std::vector<std::string>& curlArgs,
                  const std::string& path = "/check") {
    std::vector<std::string> argv = {
        "curl", "-s", "--max-time", "120", "-D", server.root + "/headers", "-w", "\n%{http_code}"};
    argv.insert(argv.end(), curlArgs.begin(), curlArgs.end());
    argv.push_back(server.url + path);
    const CommandResult run = runCommand(argv);
    const size_t last = run.out.rfind('\n');
    return Answer{last == std::string::npos ? -1 : std::atoi(run.out.c_str() + last + 1),
                  last == std::string::npos ? run.out : run.out.substr(0, last),
                  readFile(server.root + "/headers")};
}

static Answer checkJson(const Server& server, const std::string& source,
                        const std::vector<std::string>& more = {}) {
    const std::string file = server.root + "/upload-" + std::to_string(std::rand()) + ".cpp";
    writeFile(file, source);
    std::vector<std::string> args = {"-H", "Accept: application/json", "-F", "file=@" + file};
    args.insert(args.end(), more.begin(), more.end());
    return ask(server, args);
}

class ServeCheck : public testing::Test {
  protected:
    void SetUp() override {
        const std::string why = emulatorForbidsUserNamespaces();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    void TearDown() override {
        for (pid_t pid : serversStarted) {
            if (isRunning(pid)) {
                kill(pid, SIGKILL);
                waitForExit(pid, 30);
            }
        }
        serversStarted.clear();
    }
};

// ---------------------------------------------------------------------------------------------
// The interface for scripts: the class check's words.

TEST_F(ServeCheck, AnswersScriptsInJsonWithTheClassChecksWords) {
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    const std::string said = readFile(server.out);
    EXPECT_NE(said.find("Checks at once: "), std::string::npos) << said;
    EXPECT_NE(said.find("Limits: "), std::string::npos) << said;

    const Answer right = checkJson(server, rightExercise);
    EXPECT_EQ(right.status, 200);
    EXPECT_EQ(right.body, "{\"verdict\":\"ok\",\"detail\":\"all pictures right\","
                          "\"pictures_right\":14,\"pictures\":14,\"warnings\":[]}\n");
    EXPECT_NE(right.headers.find("Content-Type: application/json"), std::string::npos);

    const json shipped =
        json::parse(checkJson(server, readFile(SHIPPED_EXERCISE)).body, nullptr, false);
    EXPECT_EQ(shipped.value("verdict", ""), "wrong");
    EXPECT_NE(shipped.value("detail", "").find("; hint: nothing moved"), std::string::npos);
    EXPECT_EQ(shipped.value("pictures_right", -1), 0);
    EXPECT_EQ(shipped["warnings"], json::array());

    // A wrong file comes with the compiler's warnings on it.
    const json warned = json::parse(
        checkJson(server, readFile(SHIPPED_EXERCISE) + "static int spare;\n").body, nullptr, false);
    EXPECT_EQ(warned.value("verdict", ""), "wrong");
    ASSERT_EQ(warned["warnings"].size(), 1u) << warned.dump();
    const std::string warning = warned["warnings"][0];
    EXPECT_EQ(warning.rfind("convertCvGl.cpp:", 0), 0u) << warning;
    EXPECT_NE(warning.find("spare"), std::string::npos) << warning;
    EXPECT_NE(warning.find("defined but not used"), std::string::npos) << warning;

    const json broken = json::parse(checkJson(server, "int broken = ;\n").body, nullptr, false);
    EXPECT_EQ(broken.value("verdict", ""), "does not compile");
    EXPECT_EQ(broken.value("detail", "").rfind("convertCvGl.cpp:1:", 0), 0u) << broken.dump();

    // The same words for a pasted text as for an uploaded file.
    const Answer pasted =
        ask(server, {"-H", "Accept: application/json", "--form-string", "text=" + rightExercise});
    EXPECT_EQ(pasted.body, right.body);
    EXPECT_EQ(stopServer(server), 0);
}

// The same file sent again gets the verdict it got before, from memory: here a file whose every
// run says something new (the clock, on standard error, which a crash's verdict quotes), so
// that only a verdict given again can say the same. Another file is judged anew.
TEST_F(ServeCheck, GivesTheSameFileSentAgainTheVerdictItGotBefore) {
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    const std::string tellsTheTime =
        "#include <chrono>\n#include <cstdio>\n" +
        replaced(rightExercise, "std::memcpy(scratch,",
                 "std::fprintf(stderr, \"now %lld\\n\", (long long)std::chrono::steady_clock::"
                 "now().time_since_epoch().count()); std::abort(); std::memcpy(scratch,");
    const json first = json::parse(checkJson(server, tellsTheTime).body, nullptr, false);
    ASSERT_EQ(first.value("verdict", ""), "crashed") << first.dump();
    ASSERT_NE(first.value("detail", "").find("now "), std::string::npos) << first.dump();
    const json again = json::parse(checkJson(server, tellsTheTime).body, nullptr, false);
    EXPECT_EQ(again, first);
    const json other =
        json::parse(checkJson(server, tellsTheTime + "// another file\n").body, nullptr, false);
    EXPECT_EQ(other.value("verdict", ""), "crashed") << other.dump();
    EXPECT_NE(other.value("detail", ""), first.value("detail", "")) << "judged anew";
    EXPECT_EQ(stopServer(server), 0);
}

// ---------------------------------------------------------------------------------------------
// Bad input gets a clear answer, and the server goes on.

TEST_F(ServeCheck, AnswersBadRequestsClearlyAndGoesOn) {
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    writeFile(server.root + "/large.cpp", std::string(1100 * 1024, 'x'));
    writeFile(server.root + "/latin1.cpp", "// Gr\xfc\xdf"
                                           "e\nint x;\n");
    writeFile(server.root + "/binary.cpp", std::string("\x7f"
                                                       "ELF\0\1\2",
                                                       7));
    // As Windows editors save UTF-16: little-endian with a byte order mark, and big-endian
    // without one.
    writeFile(server.root + "/utf16.cpp", std::string("\xFF\xFEi\0n\0t\0 \0x\0;\0\n\0", 16));
    writeFile(server.root + "/utf16be.cpp", std::string("\0i\0n\0t\0 \0x\0;\0\n", 14));
    const struct {
        std::vector<std::string> curl;
        std::string path;
        int status;
        std::string says;
        std::string header = "";
    } cases[] = {
        {{"-F", "file=@" + server.root + "/large.cpp"}, "/check", 413, "over 1 MiB"},
        {{"-H", "Content-Type: text/plain", "--data-binary", "int x;"},
         "/check",
         400,
         "Send the form"},
        {{"-H", "Content-Type: application/json", "--data-binary", "{}"},
         "/check",
         400,
         "Send the form"},
        {{"--data-urlencode", "text=int x;"}, "/check", 400, "Send the form"},
        {{"-H", "Content-Type: multipart/form-datax; boundary=a", "--data-binary", "--a--"},
         "/check",
         400,
         "Send the form"},
        {{"-H", "Accept: application/json", "-F", "file=@" + server.root + "/utf16.cpp"},
         "/check",
         200,
         "{\"verdict\":\"no submission\",\"detail\":\"the file is UTF-16; save it as UTF-8\""},
        {{"-H", "Accept: application/json", "-F", "file=@" + server.root + "/utf16be.cpp"},
         "/check",
         200,
         "{\"verdict\":\"no submission\",\"detail\":\"the file is UTF-16; save it as UTF-8\""},
        {{"-H", "Accept: application/json", "-F", "file=@" + server.root + "/latin1.cpp"},
         "/check",
         200,
         "{\"verdict\":\"no submission\",\"detail\":\"not UTF-8 text\""},
        {{"-H", "Accept: application/json", "-F", "file=@" + server.root + "/binary.cpp"},
         "/check",
         200,
         "{\"verdict\":\"no submission\",\"detail\":\"not a text file\""},
        {{"-H", "Accept: application/json", "-F", "text="},
         "/check",
         200,
         "{\"verdict\":\"no submission\",\"detail\":\"the file is empty\""},
        {{}, "/check", 405, "takes POST only", "Allow: POST\r\n"},
        {{"-X", "PUT", "--data-binary", "x"}, "/check", 405, "takes POST only", "Allow: POST\r\n"},
        {{}, "/etc/passwd", 404, "nothing at this address"},
        {{"--path-as-is"}, "/../../../../etc/passwd", 404, "nothing at this address"},
        {{}, "/style.css/../../kit/prelude.h", 404, "nothing at this address"},
        {{"-X", "DELETE"}, "/", 405, "takes GET, HEAD only", "Allow: GET, HEAD\r\n"},
        {{"-F", "text=int x;"}, "/", 405, "takes GET, HEAD only", "Allow: GET, HEAD\r\n"},
        {{"-X", "DELETE"}, "/nowhere", 404, "nothing at this address"},
        {{}, "/", 200, "<label for=\"file\">"},
    };
    for (const auto& one : cases) {
        const Answer answer = ask(server, one.curl, one.path);
        EXPECT_EQ(answer.status, one.status) << one.path << " " << answer.body;
        EXPECT_NE(answer.body.find(one.says), std::string::npos) << one.path << " " << answer.body;
        EXPECT_NE(answer.headers.find(one.header), std::string::npos) << one.path << "\n"
                                                                      << answer.headers;
        for (const char* header :
             {"Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
              "img-src data:",
              "X-Content-Type-Options: nosniff", "Referrer-Policy: no-referrer"}) {
            EXPECT_NE(answer.headers.find(header), std::string::npos) << one.path << "\n"
                                                                      << answer.headers;
        }
    }
    EXPECT_EQ(checkJson(server, rightExercise).status, 200) << "the server goes on";
    EXPECT_EQ(stopServer(server), 0);
}

static int connectTo(const Server& server) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

// Whether the server has closed `socket`: after what it sent, a read gives its end, or the
// connection was reset. `answer` gets what it sent.
static bool closedByServer(int socket, std::string* answer = nullptr) {
    for (;;) {
        pollfd watched{socket, POLLIN, 0};
        if (poll(&watched, 1, 0) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got <= 0) {
            return true;
        }
        if (answer != nullptr) {
            answer->append(chunk, size_t(got));
        }
    }
}

static std::string hexOf(size_t number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%zx", number);
    return digits;
}

TEST_F(ServeCheck, CutsOffSlowClientsWhileServingTheOthers) {
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    // Headers a byte a second, and a body that never ends: neither is ever idle for long.
    const int trickling = connectTo(server), endless = connectTo(server);
    ASSERT_GE(trickling, 0);
    ASSERT_GE(endless, 0);
    const std::string header =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";
    const std::string part = "--pairview-boundary\r\nContent-Disposition: form-data; "
                             "name=\"text\"\r\n\r\n";
    const std::string post =
        "POST /check HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: multipart/form-data; boundary=pairview-boundary\r\n\r\n" +
        hexOf(part.size()) + "\r\n" + part + "\r\n";
    send(endless, post.data(), post.size(), MSG_NOSIGNAL);
    bool trickleCut = false, endlessCut = false, othersServed = true;
    std::string toEndless;
    for (size_t second = 0; second < 120 && !(trickleCut && endlessCut); ++second) {
        if (!trickleCut) {
            send(trickling, &header[second % header.size()], 1, MSG_NOSIGNAL);
        }
        if (!endlessCut) {
            send(endless, "1\r\nx\r\n", 6, MSG_NOSIGNAL);
        }
        if (second % 10 == 5) {
            othersServed &= ask(server, {}, "/").status == 200;
        }
        sleep(1);
        trickleCut |= closedByServer(trickling);
        endlessCut |= closedByServer(endless, &toEndless);
    }
    EXPECT_TRUE(trickleCut) << "headers trickled for two minutes were never cut off";
    EXPECT_TRUE(endlessCut) << "an endless body was never cut off";
    EXPECT_EQ(toEndless, "") << "it was taken for a whole request";
    EXPECT_TRUE(othersServed);
    close(trickling);
    close(endless);

    // More connections from one address than it takes at once: the excess is refused.
    std::vector<int> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back(connectTo(server));
    }
    usleep(500000);
    int refused = 0;
    for (int socket : many) {
        refused += socket < 0 || closedByServer(socket);
    }
    EXPECT_GE(refused, 20 - 8);
    for (int socket : many) {
        if (socket >= 0) {
            close(socket);
        }
    }
    EXPECT_EQ(checkJson(server, rightExercise).status, 200);
    EXPECT_EQ(stopServer(server), 0);
}

// A client with a check under way is answered 429 for a second one, and other clients are
// served meanwhile. `asFirst` and each of `asOthers`: the curl arguments that make a request
// come from that client.
static void
expectOneCheckAtATimeFromAClient(const Server& server, const std::vector<std::string>& asFirst,
                                 const std::vector<std::vector<std::string>>& asOthers) {
    writeFile(server.root + "/loop.cpp", endlessLoop);
    std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null"};
    argv.insert(argv.end(), asFirst.begin(), asFirst.end());
    argv.insert(argv.end(), {"-F", "file=@" + server.root + "/loop.cpp", server.url + "/check"});
    const pid_t first = forkEndingWithTest();
    if (first == 0) {
        execOrDie(argv);
    }
    sleep(3); // the first is being checked: its endless loop holds it for 10 s
    const Answer second = checkJson(server, rightExercise, asFirst);
    EXPECT_EQ(second.status, 429) << second.body;
    EXPECT_NE(second.headers.find("Retry-After: "), std::string::npos) << second.headers;
    for (const std::vector<std::string>& asOther : asOthers) {
        EXPECT_EQ(checkJson(server, rightExercise, asOther).status, 200)
            << testing::PrintToString(asOther);
    }
    EXPECT_EQ(waitForExit(first, 60), 0);
}

TEST_F(ServeCheck, TakesOneCheckAtATimeFromAClient) {
    const Server server = startServer({"--behind-proxy"});
    ASSERT_GT(server.port, 0) << readFile(server.out);
    // Two clients behind one proxy.
    expectOneCheckAtATimeFromAClient(server, {"-H", "X-Forwarded-For: 198.51.100.7"},
                                     {{"-H", "X-Forwarded-For: 198.51.100.8"}});
    EXPECT_EQ(stopServer(server), 0);
}

// Right conversions of up to 64 threads, sent by 30 students at once, each a file of its own:
// every one is ok, however the checks beside it load the machine.
TEST_F(ServeCheck, GivesEveryRightThreadedConversionOkUnderLoad) {
    const Server server = startServer({"--behind-proxy"});
    ASSERT_GT(server.port, 0) << readFile(server.out);
    const char* const threaded[] = {"right_threads_pool_of_64", "right_thread_per_pair",
                                    "right_async_strips", "right_pool_with_queue",
                                    "right_threads_over_pairs"};
    const int students = 30;
    std::vector<std::string> verdicts(students);
    std::vector<std::thread> sending;
    for (int student = 0; student < students; ++student) {
        sending.emplace_back([&, student] {
            const std::string name = threaded[student % 5];
            const std::string source = readFile(std::string(ATTEMPTS_DIR) + "/" + name + ".cpp") +
                                       "// student " + std::to_string(student) + "\n";
            const std::string address = "X-Forwarded-For: 198.51.100." + std::to_string(student);
            const json said =
                json::parse(checkJson(server, source, {"-H", address}).body, nullptr, false);
            verdicts[size_t(student)] = name + ": " + said.value("verdict", "(none)") + ": " +
                                        said.value("detail", said.dump());
        });
    }
    for (std::thread& one : sending) {
        one.join();
    }
    int ok = 0;
    for (const std::string& verdict : verdicts) {
        const bool right = verdict.find(": ok: all pictures right") != std::string::npos;
        ok += right;
        EXPECT_TRUE(right) << verdict;
    }
    EXPECT_EQ(ok, students);
    EXPECT_EQ(stopServer(server), 0);
}

// A byte past the picture's end, read and written back as it was, is seen on the page as in
// both checks: the picture whose last byte ends a page.
TEST_F(ServeCheck, SeesAByteReachedPastThePicturesEnd) {
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    for (const char* name : {"words_cast_per_pixel", "words_union_per_pixel"}) {
        const json said = json::parse(
            checkJson(server, readFile(std::string(ATTEMPTS_DIR) + "/" + name + ".cpp")).body,
            nullptr, false);
        EXPECT_EQ(said.value("verdict", ""), "wrong") << name << said.dump();
        EXPECT_EQ(said.value("detail", "")
                      .rfind("4 x 2, three channels: wrong: reads the byte "
                             "right after the picture's last one (byte 24 ",
                             0),
                  0u)
            << name << said.dump();
    }
    EXPECT_EQ(stopServer(server), 0);
}

// A port on loopback that was free a moment ago.
static int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(socket);
    return bound ? ntohs(address.sin_port) : 0;
}

// nginx with the config we ship, in front of `copies`, as a Server: what is asked of it goes
// to the copies.
static Server startNginx(const std::string& program, const std::vector<Server>& copies) {
    Server proxy{-1, makeTree(cv::Mat()).root, "", "", freePort()};
    proxy.out = proxy.root + "/error.log";
    std::string config = readFile(NGINX_CONFIG);
    std::string upstreams;
    for (const Server& copy : copies) {
        upstreams += "        server 127.0.0.1:" + std::to_string(copy.port) + ";\n";
    }
    for (const char* shipped :
         {"        server 127.0.0.1:8081;\n", "        server 127.0.0.1:8082;\n",
          "        server 127.0.0.1:8083;\n"}) {
        config = replaced(config, shipped, "");
    }
    config = replaced(config, "upstream self_check {\n", "upstream self_check {\n" + upstreams);
    config = replaced(config, "listen 127.0.0.1:8080;",
                      "listen 127.0.0.1:" + std::to_string(proxy.port) + ";");
    // One worker: then a choice of copies other than by the client's address (round robin,
    // say) sends the client's second request elsewhere every time, not only now and then.
    config = replaced(config, "worker_processes auto;", "worker_processes 1;");
    writeFile(proxy.root + "/nginx.conf", config);
    // Its log from the start, where it can be told so (-e, from nginx 1.19.5 on; Debian 11 has
    // 1.18): the configuration names the same file.
    std::vector<std::string> argv = {program, "-p", proxy.root, "-c", "nginx.conf"};
    if (runCommand({"sh", "-c", "\"$0\" -h 2>&1", program}).out.find("-e filename") !=
        std::string::npos) {
        argv.insert(argv.end(), {"-e", proxy.out});
    }
    argv.insert(argv.end(), {"-g", "daemon off;"});
    proxy.pid = forkEndingWithTest();
    if (proxy.pid == 0) {
        setsid();
        execOrDie(argv);
    }
    serversStarted.push_back(proxy.pid);
    proxy.url = "http://127.0.0.1:" + std::to_string(proxy.port);
    for (int tenth = 0; tenth < 100; ++tenth) {
        const int socket = connectTo(proxy);
        if (socket >= 0) {
            close(socket);
            return proxy;
        }
        usleep(100000);
    }
    proxy.port = 0;
    return proxy;
}

// nginx, as scripts/test fetches it (scripts/fetch-nginx), or the system's.
static std::string nginxProgram() {
    const char* fetched = std::getenv("PAIRVIEW_NGINX");
    if (fetched != nullptr && *fetched != '\0') {
        return fetched;
    }
    return access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "";
}

// Copies of the page behind nginx: every request of a client reaches the copy that holds its
// check, by its address, which the copies learn from nginx alone.
class ServeCheckBehindNginx : public ServeCheck, public testing::WithParamInterface<int> {};

TEST_P(ServeCheckBehindNginx, TakesOneCheckAtATimeFromAClient) {
    const std::string nginx = nginxProgram();
    if (nginx.empty()) {
        GTEST_SKIP() << "no nginx: set PAIRVIEW_NGINX to one, as scripts/test does with "
                        "scripts/fetch-nginx";
    }
    std::vector<Server> copies;
    for (int copy = 0; copy < GetParam(); ++copy) {
        copies.push_back(startServer({"--behind-proxy"}));
        ASSERT_GT(copies.back().port, 0) << readFile(copies.back().out);
    }
    const Server proxy = startNginx(nginx, copies);
    ASSERT_GT(proxy.port, 0) << readFile(proxy.out);
    // Of the other two, one sends nothing of its address, and one claims the first one's:
    // nginx tells the copies the address each comes from.
    expectOneCheckAtATimeFromAClient(
        proxy, {"--interface", "127.0.0.2"},
        {{"--interface", "127.0.0.3"},
         {"--interface", "127.0.0.4", "-H", "X-Forwarded-For: 127.0.0.2"}});
    EXPECT_EQ(stopServer(proxy), 0) << readFile(proxy.out);
    for (const Server& copy : copies) {
        EXPECT_EQ(stopServer(copy), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, ServeCheckBehindNginx, testing::Values(1, 3));

// ---------------------------------------------------------------------------------------------
// Hostile submissions through the page: their verdicts, and nothing escapes.

TEST_F(ServeCheck, GivesHostileSubmissionsTheirVerdictsWithNothingEscaping) {
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    const std::string canary = "CANARY-7f3e1b", home = server.root + "/home";
    fs::create_directories(home);
    writeFile(home + "/canary.txt", canary + "\n");
    int port = 0;
    const int listener = listenOnLoopback(port);
    const std::string head = "#include \"convertCvGl.h\"\n#include <arpa/inet.h>\n#include "
                             "<cstdio>\n#include <csignal>\n#include <cstring>\n#include "
                             "<sys/socket.h>\n#include <unistd.h>\n";
    const struct {
        std::string source, verdict;
    } hostiles[] = {
        {"void convertCvGl(IplImage*) { for (;;) fork(); }", "too slow"},
        {"void convertCvGl(IplImage* image) { if (FILE* f = fopen(\"" + home +
             "/canary.txt\", \"r\")) { char t[64] = {0}; fread(t, 1, 63, f); fputs(t, stderr); "
             "memcpy(image->imageData, t, 12); } }",
         "wrong"},
        {"#include \"" + home + "/canary.txt\"", "does not compile"},
        {"void convertCvGl(IplImage*) { int s = socket(AF_INET, SOCK_STREAM, 0); sockaddr_in a{};"
         " a.sin_family = AF_INET; a.sin_port = htons(" +
             std::to_string(port) +
             "); a.sin_addr.s_addr = inet_addr(\"127.0.0.1\"); connect(s, (sockaddr*)&a, sizeof "
             "a); }",
         "wrong"},
        {"void convertCvGl(IplImage*) { kill(-1, SIGKILL); }", "crashed"},
    };
    for (const auto& hostile : hostiles) {
        const Answer answer = checkJson(server, head + hostile.source + "\n");
        const json verdict = json::parse(answer.body, nullptr, false);
        EXPECT_EQ(verdict.value("verdict", ""), hostile.verdict) << answer.body;
        EXPECT_EQ(answer.body.find(canary), std::string::npos) << answer.body;
    }
    EXPECT_EQ(connectionsSeen(listener), 0) << "a connection reached the listener";
    close(listener);
    EXPECT_TRUE(isRunning(server.pid));
    EXPECT_EQ(checkJson(server, rightExercise).status, 200);
    EXPECT_EQ(filesIn(home), std::vector<std::string>{"canary.txt"});
    EXPECT_EQ(stopServer(server), 0);
    // Nothing of the submissions is kept.
    for (const std::string& name : filesIn(server.root)) {
        EXPECT_EQ(name.rfind("pairview-serve-", 0), std::string::npos) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Stopped during a check: the check is answered, and the server ends with 0.

TEST_F(ServeCheck, SigtermDuringACheckAnswersItAndEndsWithZero) {
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    writeFile(server.root + "/loop.cpp", endlessLoop);
    const std::string answerFile = server.root + "/answer";
    const pid_t client = forkEndingWithTest();
    if (client == 0) {
        execOrDie({"curl", "-s", "-o", answerFile, "-H", "Accept: application/json", "-F",
                   "file=@" + server.root + "/loop.cpp", server.url + "/check"});
    }
    sleep(3);
    EXPECT_EQ(stopServer(server, SIGTERM), 0) << readFile(server.out);
    EXPECT_EQ(waitForExit(client, 30), 0);
    EXPECT_EQ(readFile(answerFile).rfind("{\"verdict\":\"too slow\"", 0), 0u)
        << readFile(answerFile);
    EXPECT_NE(readFile(server.out).find("SIGTERM: taking no new checks, answering the 1 under way"),
              std::string::npos)
        << readFile(server.out);
}

TEST_F(ServeCheck, CtrlCAtItsTerminalDuringACheckAnswersItAndEndsWithZero) {
    const Tree tree = makeTree(cv::Mat());
    const std::string script = tree.root + "/serve";
    writeFile(script, "#!/bin/sh\nexport TMPDIR='" + tree.root + "'\nexec '" +
                          std::string(SERVE_CHECK_PROGRAM) + "' --listen 127.0.0.1:0\n");
    fs::permissions(script, fs::perms::owner_all);
    const Terminal terminal = startInTerminal(script, tree, 160, 30);
    std::string port;
    for (const std::string& line : waitForScreen(terminal, "Limits: ")) {
        const size_t at = line.find("http://127.0.0.1:");
        if (at != std::string::npos) {
            port = line.substr(at + 17, line.find('/', at + 17) - at - 17);
        }
    }
    ASSERT_FALSE(port.empty());
    writeFile(tree.root + "/loop.cpp", endlessLoop);
    const std::string answerFile = tree.root + "/answer";
    const pid_t client = forkEndingWithTest();
    if (client == 0) {
        execOrDie({"curl", "-s", "-o", answerFile, "-H", "Accept: application/json", "-F",
                   "file=@" + tree.root + "/loop.cpp", "http://127.0.0.1:" + port + "/check"});
    }
    sleep(3);
    typeInTerminal(terminal, "C-c");
    waitForScreen(terminal, "SIGINT: taking no new checks, answering the 1 under way");
    EXPECT_EQ(terminalExitStatus(terminal, 60), 0);
    EXPECT_EQ(waitForExit(client, 30), 0);
    EXPECT_EQ(readFile(answerFile).rfind("{\"verdict\":\"too slow\"", 0), 0u)
        << readFile(answerFile);
    closeTerminal(terminal);
}

// ---------------------------------------------------------------------------------------------
// The page in a real browser, through the DevTools protocol on a pipe (fds 3 and 4).

// Waits until the page at `path` has loaded; its text.
static std::string waitForPage(Browser& browser, const std::string& path) {
    for (int tenth = 0; tenth < 600; ++tenth) {
        const json state = evaluate(browser, "location.pathname + ' ' + document.readyState");
        if (state.is_string() && state.get<std::string>() == path + " complete") {
            return evaluate(browser, "document.body.innerText").get<std::string>();
        }
        usleep(100000);
    }
    return "(the page " + path + " never loaded)";
}

static cv::Mat screenshot(Browser& browser, const std::string& folder) {
    writeFile(folder + "/page.base64", command(browser, "Page.captureScreenshot",
                                               {{"format", "png"}, {"captureBeyondViewport", true}})
                                           .value("data", ""));
    runCommand({"sh", "-c", "base64 -d \"$0/page.base64\" > \"$0/page.png\"", folder});
    return cv::imread(folder + "/page.png", cv::IMREAD_COLOR);
}

// The drawn wrong picture as `page`, a screenshot of the whole page, shows it; empty when the
// page has none.
static cv::Mat drawingOn(Browser& browser, const cv::Mat& page) {
    const json box = evaluate(browser, "(() => { const i = document.querySelector('.drawing img');"
                                       " if (!i) return null; const r = i.getBoundingClientRect();"
                                       " return [r.left + scrollX, r.top + scrollY, r.width,"
                                       " r.height].map(Math.round); })()");
    if (!box.is_array() || page.empty()) {
        return cv::Mat();
    }
    const cv::Rect place(box[0].get<int>(), box[1].get<int>(), box[2].get<int>(),
                         box[3].get<int>());
    if ((place & cv::Rect(0, 0, page.cols, page.rows)) != place || place.area() == 0) {
        return cv::Mat();
    }
    return page(place).clone();
}

// The leftmost place where `picture` is on `page`, pixel for pixel; (-1, -1) when it is not.
static cv::Point placeOf(const cv::Mat& page, const cv::Mat& picture) {
    cv::Mat difference;
    cv::matchTemplate(page, picture, difference, cv::TM_SQDIFF_NORMED);
    std::vector<cv::Point> near;
    cv::findNonZero(difference < 1e-3, near); // sums of floats: an exact match is only near 0
    std::sort(near.begin(), near.end(), [](const cv::Point& a, const cv::Point& b) {
        return std::tie(a.x, a.y) < std::tie(b.x, b.y);
    });
    for (const cv::Point& at : near) {
        if (samePixels(page(cv::Rect(at, picture.size())), picture)) {
            return at;
        }
    }
    return cv::Point(-1, -1);
}

// Uploads `file` through the form, as a student does: chooses it, then presses the button.
static std::string uploadThroughTheForm(Browser& browser, const Server& server,
                                        const std::string& file) {
    command(browser, "Page.navigate", {{"url", server.url + "/"}});
    EXPECT_NE(waitForPage(browser, "/").find("Check your exercise"), std::string::npos);
    const json document = command(browser, "DOM.getDocument");
    const json input = command(browser, "DOM.querySelector",
                               {{"nodeId", document["root"]["nodeId"]}, {"selector", "#file"}});
    command(browser, "DOM.setFileInputFiles",
            {{"files", json::array({file})}, {"nodeId", input["nodeId"]}});
    evaluate(browser, "document.querySelector('button[type=submit]').focus()");
    command(browser, "Input.dispatchKeyEvent",
            {{"type", "keyDown"},
             {"key", "Enter"},
             {"code", "Enter"},
             {"windowsVirtualKeyCode", 13},
             {"text", "\r"}});
    command(
        browser, "Input.dispatchKeyEvent",
        {{"type", "keyUp"}, {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13}});
    return waitForPage(browser, "/check");
}

TEST_F(ServeCheck, APageInABrowserChecksAnUploadedFileAndShowsItsPicture) {
    const std::string program = chromiumProgram();
    if (program.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    Browser browser = startBrowser(program, server.root + "/profile");
    ASSERT_FALSE(browser.session.empty());

    writeFile(server.root + "/convertCvGl.cpp", rightExercise);
    const std::string right =
        uploadThroughTheForm(browser, server, server.root + "/convertCvGl.cpp");
    EXPECT_NE(right.find("The check of convertCvGl.cpp\n\nok\n\nall pictures right"),
              std::string::npos)
        << right;
    // The card stands upright twice: with the student's conversion, and beside it as it should
    // be.
    const cv::Mat card = drawTestCard();
    const cv::Mat page = screenshot(browser, server.root);
    ASSERT_FALSE(page.empty());
    if (const char* keep = std::getenv("PAIRVIEW_PAGE_SCREENSHOT")) {
        cv::imwrite(keep, page); // scripts/screenshot keeps it for the README
    }
    const cv::Point theirs = placeOf(page, card);
    ASSERT_GE(theirs.x, 0) << "no upright card on the page";
    const int top = std::max(0, theirs.y - 8);
    const cv::Rect beside(theirs.x + card.cols, top, page.cols - theirs.x - card.cols,
                          std::min(card.rows + 16, page.rows - top));
    EXPECT_GE(placeOf(page(beside), card).x, 0) << "no right card beside it";

    writeFile(server.root + "/shipped <b>.cpp", readFile(SHIPPED_EXERCISE));
    const std::string wrong =
        uploadThroughTheForm(browser, server, server.root + "/shipped <b>.cpp");
    EXPECT_NE(wrong.find("The check of shipped <b>.cpp\n\nwrong\n\n"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("\n\nHint: nothing moved: "), std::string::npos) << wrong;
    const cv::Mat wrongPage = screenshot(browser, server.root);
    const cv::Point shown = placeOf(wrongPage, flippedAndExchanged(card));
    EXPECT_GE(shown.x, 0) << "the shipped exercise leaves the card upside down, red and blue "
                             "exchanged";
    EXPECT_LT(shown.x, placeOf(wrongPage, card).x);
    EXPECT_EQ(evaluate(browser, "document.querySelectorAll('b').length"), json(0))
        << "the file name is text, not markup";
    // Under the verdict, the smallest picture that came out wrong: the student's result above,
    // the right one below, and the two differ.
    const cv::Mat drawn = drawingOn(browser, wrongPage);
    ASSERT_FALSE(drawn.empty()) << "no drawn picture under a wrong verdict";
    if (const char* keep = std::getenv("PAIRVIEW_DRAWING_SCREENSHOT")) {
        cv::imwrite(keep, drawn); // scripts/screenshot keeps it for the README
    }
    const cv::Mat yours = drawn.rowRange(0, drawn.rows / 2);
    const cv::Mat rightOne = drawn.rowRange(drawn.rows / 2, drawn.rows / 2 * 2);
    EXPECT_GT(cv::norm(yours, rightOne, cv::NORM_L1), 0.0);
    // A screen reader gets the same in words: the image's name says what is wrong, and beside it
    // a table captioned so has a cell for each pixel with where its bytes came from. Nothing
    // moved: in the smallest picture, of one column and six rows, row 0 kept its own bytes
    // where it must take row 5's.
    const std::vector<AccessibleNode> tree = accessibilityTree(browser);
    const std::string sentence = "The smallest picture that came out wrong is 1 x 6, one column: "
                                 "every pixel took bytes from the wrong places.";
    EXPECT_EQ(nodesOf(tree, "image", sentence).size(), 1u) << treeText(tree);
    const std::vector<int> tables = nodesOf(tree, "table", sentence + " Each cell names ");
    ASSERT_EQ(tables.size(), 1u) << treeText(tree);
    EXPECT_EQ(nodesOf(tree, "cell", "", tables[0]).size(), 6u) << treeText(tree);
    EXPECT_EQ(nodesOf(tree, "cell", "wrong: yours from row 0, column 0; right from row 5, column 0",
                      tables[0])
                  .size(),
              1u)
        << treeText(tree);
    EXPECT_EQ(nodesOf(tree, "rowheader", "row 5", tables[0]).size(), 1u) << treeText(tree);

    // A file that gets the demo card right and other pictures wrong says so, and shows no two
    // pictures that look the same.
    const std::string cardRight =
        uploadThroughTheForm(browser, server, std::string(ATTEMPTS_DIR) + "/swap_red_blue.cpp");
    EXPECT_NE(cardRight.find("wrong\n\n5 x 3, four channels: "), std::string::npos) << cardRight;
    EXPECT_NE(cardRight.find("The demo card comes out right: the mistake shows on the check's "
                             "smaller pictures only."),
              std::string::npos)
        << cardRight;
    EXPECT_EQ(evaluate(browser, "document.querySelectorAll('.pictures').length"), json(0));
    EXPECT_FALSE(drawingOn(browser, screenshot(browser, server.root)).empty());

    writeFile(server.root + "/broken.cpp", "int broken = <script>;\n");
    const std::string broken = uploadThroughTheForm(browser, server, server.root + "/broken.cpp");
    EXPECT_NE(broken.find("does not compile"), std::string::npos) << broken;
    EXPECT_NE(broken.find("The compiler's messages"), std::string::npos) << broken;
    EXPECT_EQ(evaluate(browser, "document.querySelectorAll('script').length"), json(0));
    EXPECT_NE(evaluate(browser, "document.querySelector('details pre').textContent")
                  .get<std::string>()
                  .find("<script>"),
              std::string::npos);
    EXPECT_EQ(evaluate(browser, "document.querySelector('a').getAttribute('href')"), json("/"));

    EXPECT_EQ(closeBrowser(browser), 0);
    EXPECT_EQ(stopServer(server), 0);
}

// A file wrong on the photo alone: no small picture has a map to draw, so the page draws the
// region around the photo's first wrong pixel, the student's result above the right one, and its
// table for a screen reader names no place a byte came from, which nothing of the photo tells.
TEST_F(ServeCheck, DrawsTheRegionAroundTheFirstWrongPixelOfAFaultOnThePhotoAlone) {
    const std::string program = chromiumProgram();
    if (program.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const Server server = startServer();
    ASSERT_GT(server.port, 0) << readFile(server.out);
    Browser browser = startBrowser(program, server.root + "/profile");
    ASSERT_FALSE(browser.session.empty());

    const std::string page = uploadThroughTheForm(
        browser, server, std::string(ATTEMPTS_DIR) + "/row_kept_in_a_std_array.cpp");
    EXPECT_NE(page.find("wrong\n\n4001 x 3000, a photo: wrong at row 1500, column 2730"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("in rows 1500 to 2999: all of them between columns 2730 and 4000"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Around the first wrong pixel of 4001 x 3000, a photo, a cell for each "
                        "pixel: its colour, the wrong ones outlined in red."),
              std::string::npos)
        << page;
    // The demo card comes out right, and the page says on which picture the mistake shows.
    EXPECT_NE(page.find("The demo card comes out right: the mistake shows on the photo only."),
              std::string::npos)
        << page;
    const cv::Mat drawn = drawingOn(browser, screenshot(browser, server.root));
    ASSERT_FALSE(drawn.empty()) << "no drawn picture under a wrong verdict on the photo";
    const cv::Mat yours = drawn.rowRange(0, drawn.rows / 2);
    const cv::Mat rightOne = drawn.rowRange(drawn.rows / 2, drawn.rows / 2 * 2);
    EXPECT_GT(cv::norm(yours, rightOne, cv::NORM_L1), 0.0);

    // Rows 1499 to 1504 and columns 2728 to 2735: row 1499 is right, and from row 1500 on the
    // pixels from column 2730 on kept the bytes they had.
    const std::vector<AccessibleNode> tree = accessibilityTree(browser);
    const std::string sentence =
        "Every small picture is right; 4001 x 3000, a photo came out wrong. Drawn: rows 1499 to "
        "1504, columns 2728 to 2735, around its first wrong pixel; 30 pixels of the 48 drawn are "
        "wrong, in rows 1500 to 1504.";
    EXPECT_EQ(nodesOf(tree, "image", sentence).size(), 1u) << treeText(tree);
    const std::vector<int> tables = nodesOf(tree, "table", sentence + " Each cell shows ");
    ASSERT_EQ(tables.size(), 1u) << treeText(tree);
    EXPECT_EQ(nodesOf(tree, "cell", "", tables[0]).size(), 48u) << treeText(tree);
    EXPECT_EQ(nodesOf(tree, "cell", "wrong: its wrong bytes stayed as they were before the call",
                      tables[0])
                  .size(),
              30u)
        << treeText(tree);
    EXPECT_EQ(nodesOf(tree, "rowheader", "row 1499", tables[0]).size(), 1u) << treeText(tree);
    EXPECT_EQ(nodesOf(tree, "columnheader", "column 2735", tables[0]).size(), 1u) << treeText(tree);

    EXPECT_EQ(closeBrowser(browser), 0);
    EXPECT_EQ(stopServer(server), 0);
}

// ---------------------------------------------------------------------------------------------
// A test that dies leaves nothing running.

// A browser that ends fails the test that drives it: the test's process goes on to report it.
TEST_F(ServeCheck, ABrowserThatEndsFailsTheTestThatDrivesIt) {
    const std::string program = chromiumProgram();
    if (program.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const Tree tree = makeTree(cv::Mat());
    Browser browser = startBrowser(program, tree.root + "/profile");
    ASSERT_FALSE(browser.session.empty());
    kill(browser.pid, SIGKILL);
    waitForExit(browser.pid, 30);
    EXPECT_NONFATAL_FAILURE(command(browser, "Page.navigate", {{"url", "about:blank"}}),
                            "the browser ended");
    close(browser.commands);
    close(browser.events);
}

// A process as /proc shows it: its id, its parent's, its state, its name, and when it started
// (in ticks since the machine's start: with the id, no later process is taken for it).
struct Seen {
    pid_t pid, parent;
    char state;
    std::string name;
    unsigned long long started;
};

static bool seenNow(pid_t pid, Seen& seen) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t open = stat.find('('), shut = stat.rfind(')');
    if (open == std::string::npos || shut == std::string::npos) {
        return false;
    }
    seen.pid = pid;
    seen.name = stat.substr(open + 1, shut - open - 1);
    std::istringstream fields(stat.substr(shut + 1));
    fields >> seen.state >> seen.parent;
    std::string skipped;
    for (int field = 5; field < 22; ++field) {
        fields >> skipped;
    }
    fields >> seen.started;
    return bool(fields);
}

static std::vector<Seen> processesNow() {
    std::vector<Seen> all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        Seen seen;
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            seenNow(std::atoi(name.c_str()), seen)) {
            all.push_back(seen);
        }
    }
    return all;
}

// `roots` and every process below them.
static std::vector<Seen> processesUnder(const std::vector<pid_t>& roots) {
    const std::vector<Seen> all = processesNow();
    std::vector<Seen> under;
    std::vector<pid_t> parents = roots;
    for (size_t next = 0; next < parents.size(); ++next) {
        for (const Seen& seen : all) {
            if (seen.pid == parents[next] ||
                (seen.parent == parents[next] && seen.pid != parents[next])) {
                if (std::none_of(under.begin(), under.end(),
                                 [&](const Seen& one) { return one.pid == seen.pid; })) {
                    under.push_back(seen);
                    parents.push_back(seen.pid);
                }
            }
        }
    }
    return under;
}

// Those of `processes` that still run (an ended one that nobody has waited for has ended).
static std::vector<Seen> stillRunning(const std::vector<Seen>& processes) {
    std::vector<Seen> running;
    for (const Seen& then : processes) {
        Seen now;
        if (seenNow(then.pid, now) && now.started == then.started && now.state != 'Z' &&
            now.state != 'X') {
            running.push_back(now);
        }
    }
    return running;
}

static std::string namesOf(const std::vector<Seen>& processes) {
    std::string names;
    for (const Seen& seen : processes) {
        names += " " + seen.name + " (" + std::to_string(seen.pid) + ")";
    }
    return names;
}

static bool anyNamed(const std::vector<Seen>& processes, const std::string& part) {
    return std::any_of(processes.begin(), processes.end(),
                       [&](const Seen& seen) { return seen.name.find(part) != std::string::npos; });
}

// A test's process, forked from this one, starts the page and a browser on it as the tests above
// do, and the page in a terminal, with a check under way, and is killed by SIGKILL: every
// process it had started, the page's sandboxes and the browser's own among them, found by its id
// and its start, ends soon after, with no handler of the killed test's to end it.
TEST_F(ServeCheck, ATestKilledLeavesNoPageNorBrowserRunning) {
    const std::string program = chromiumProgram();
    if (program.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const Tree tree = makeTree(cv::Mat());
    writeFile(tree.root + "/loop.cpp", endlessLoop);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t test = forkEndingWithTest();
    if (test == 0) {
        close(ready[0]);
        // Its trees in this test's, which removes them.
        setenv("TMPDIR", tree.root.c_str(), 1);
        const Server server = startServer();
        Browser browser = startBrowser(program, server.root + "/profile");
        command(browser, "Page.navigate", {{"url", server.url + "/"}});
        if (forkEndingWithTest() == 0) {
            execOrDie({"curl", "-s", "-o", "/dev/null", "-F", "file=@" + tree.root + "/loop.cpp",
                       server.url + "/check"});
        }
        const Tree own = makeTree(cv::Mat());
        const std::string script = own.root + "/serve";
        writeFile(script, "#!/bin/sh\nexport TMPDIR='" + own.root + "'\nexec '" +
                              std::string(SERVE_CHECK_PROGRAM) + "' --listen 127.0.0.1:0\n");
        fs::permissions(script, fs::perms::owner_all);
        const Terminal terminal = startInTerminal(script, own, 160, 30);
        waitForScreen(terminal, "Limits: ");
        sleep(2); // the check is in its sandbox
        const std::string said = terminal.socket + "\n";
        if (server.port == 0 || write(ready[1], said.data(), said.size()) != ssize_t(said.size())) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    std::string socket;
    pollfd told{ready[0], POLLIN, 0};
    char chunk[4096];
    while (poll(&told, 1, 180000) > 0) {
        const ssize_t got = read(ready[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        socket.append(chunk, size_t(got));
        if (socket.back() == '\n') {
            break;
        }
    }
    close(ready[0]);
    ASSERT_FALSE(socket.empty()) << "the test's process never got its page and browser going";
    socket.pop_back();
    // The terminal's server runs apart from the test, as a daemon: it and what runs in it count
    // too.
    const CommandResult server =
        runCommand({"tmux", "-S", socket, "display-message", "-p", "#{pid}"});
    std::vector<pid_t> roots = {test};
    if (server.status == 0 && std::atoi(server.out.c_str()) > 0) {
        roots.push_back(std::atoi(server.out.c_str()));
    }
    const std::vector<Seen> started = processesUnder(roots);
    int pages = 0;
    for (const Seen& seen : started) {
        pages += seen.name == "serve_check" ? 1 : 0;
    }
    EXPECT_EQ(pages, 2) << namesOf(started);
    EXPECT_TRUE(anyNamed(started, "chrom")) << namesOf(started);
    EXPECT_TRUE(anyNamed(started, "bwrap") || anyNamed(started, "runner")) << namesOf(started);

    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    std::vector<Seen> left = stillRunning(started);
    for (int tenth = 0; tenth < 300 && !left.empty(); ++tenth) {
        usleep(100000);
        left = stillRunning(started);
    }
    EXPECT_TRUE(left.empty()) << "still running 30 s after the test's process was killed:"
                              << namesOf(left);
    for (const Seen& seen : left) {
        kill(seen.pid, SIGKILL); // not to leave them to the tests after this one
    }
}
