#include "devtools.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"

using nlohmann::json;

static Browser startedBrowser(const std::string& program, const std::string& profile) {
    // A browser that ends, as one that crashed does, must fail the test that drives it, not end
    // the test's process with SIGPIPE at its next command, with what it started left running.
    seeEndedReadersAsErrors();
    int toBrowser[2], fromBrowser[2];
    EXPECT_EQ(pipe(toBrowser), 0);
    EXPECT_EQ(pipe(fromBrowser), 0);
    std::vector<std::string> argv = headlessChromium(program, profile, "1200,1000");
    argv.insert(argv.end(), {"--remote-debugging-pipe", "about:blank"});
    const pid_t pid = forkEndingWithTest();
    if (pid == 0) {
        dup2(toBrowser[0], 3);
        dup2(fromBrowser[1], 4);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 5; fd < 256; ++fd) {
            close(fd);
        }
        // Chromium keeps files of its own in the temporary folder: in the test's tree, they
        // go with it.
        setenv("TMPDIR", profile.c_str(), 1);
        execOrDie(argv);
    }
    close(toBrowser[0]);
    close(fromBrowser[1]);
    return Browser{pid, toBrowser[1], fromBrowser[0], "", "", 1};
}

// Sends one command and waits for its answer, passing over the events.
json command(Browser& browser, const std::string& method, const json& params) {
    json message = {{"id", browser.nextId++}, {"method", method}, {"params", params}};
    if (!browser.session.empty() && method.rfind("Target.", 0) != 0) {
        message["sessionId"] = browser.session;
    }
    const std::string text = message.dump() + '\0';
    for (size_t sent = 0; sent < text.size();) {
        const ssize_t put = write(browser.commands, text.data() + sent, text.size() - sent);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            ADD_FAILURE() << "the browser ended: " << method << " cannot be sent ("
                          << std::strerror(errno) << ")";
            return json::object();
        }
        sent += size_t(put);
    }
    for (;;) {
        const size_t end = browser.buffer.find('\0');
        if (end != std::string::npos) {
            const json answer = json::parse(browser.buffer.substr(0, end), nullptr, false);
            browser.buffer.erase(0, end + 1);
            if (answer.value("id", -1) == message["id"]) {
                return answer.value("result", json::object());
            }
            continue;
        }
        pollfd watched{browser.events, POLLIN, 0};
        if (poll(&watched, 1, 60000) <= 0) {
            ADD_FAILURE() << "no answer to " << method;
            return json::object();
        }
        char chunk[65536];
        const ssize_t got = read(browser.events, chunk, sizeof chunk);
        if (got <= 0) {
            ADD_FAILURE() << "the browser ended";
            return json::object();
        }
        browser.buffer.append(chunk, size_t(got));
    }
}

json evaluate(Browser& browser, const std::string& expression) {
    return command(browser, "Runtime.evaluate",
                   {{"expression", expression}, {"returnByValue", true}})["result"]
        .value("value", json());
}

Browser startBrowser(const std::string& program, const std::string& profile) {
    Browser browser = startedBrowser(program, profile);
    const json target = command(browser, "Target.createTarget", {{"url", "about:blank"}});
    browser.session = command(browser, "Target.attachToTarget",
                              {{"targetId", target.value("targetId", "")}, {"flatten", true}})
                          .value("sessionId", "");
    EXPECT_FALSE(browser.session.empty());
    command(browser, "Page.enable");
    return browser;
}

int closeBrowser(Browser& browser) {
    command(browser, "Browser.close");
    close(browser.commands);
    close(browser.events);
    return waitForExit(browser.pid, 30);
}

static std::string valueOf(const json& node, const char* field) {
    const json value = node.value(field, json::object()).value("value", json());
    return value.is_string() ? value.get<std::string>() : "";
}

std::vector<AccessibleNode> accessibilityTree(Browser& browser) {
    command(browser, "Accessibility.enable");
    const json nodes =
        command(browser, "Accessibility.getFullAXTree").value("nodes", json::array());
    std::map<std::string, int> indexOf;
    for (const json& node : nodes) {
        indexOf[node.value("nodeId", "")] = int(indexOf.size());
    }
    std::vector<AccessibleNode> tree;
    for (const json& node : nodes) {
        std::string role = node.value("ignored", false) ? "" : valueOf(node, "role");
        // An older Chromium (Debian 11's 120) calls a table's cells grid cells.
        if (role == "gridcell") {
            role = "cell";
        }
        tree.push_back({role, valueOf(node, "name"), -1});
    }
    for (const json& node : nodes) {
        for (const json& child : node.value("childIds", json::array())) {
            const auto found = indexOf.find(child.is_string() ? child.get<std::string>() : "");
            if (found != indexOf.end()) {
                tree[size_t(found->second)].parent = indexOf[node.value("nodeId", "")];
            }
        }
    }
    return tree;
}

bool isWithin(const std::vector<AccessibleNode>& tree, int node, int ancestor) {
    for (int at = tree[size_t(node)].parent; at >= 0; at = tree[size_t(at)].parent) {
        if (at == ancestor) {
            return true;
        }
    }
    return false;
}

std::vector<int> nodesOf(const std::vector<AccessibleNode>& tree, const std::string& role,
                         const std::string& name, int within) {
    std::vector<int> found;
    for (size_t at = 0; at < tree.size(); ++at) {
        if (tree[at].role == role && tree[at].name.compare(0, name.size(), name) == 0 &&
            (within < 0 || isWithin(tree, int(at), within))) {
            found.push_back(int(at));
        }
    }
    return found;
}

std::string treeText(const std::vector<AccessibleNode>& tree) {
    std::string text;
    for (size_t at = 0; at < tree.size(); ++at) {
        if (tree[at].role.empty()) {
            continue;
        }
        int depth = 0;
        for (int up = tree[at].parent; up >= 0; up = tree[size_t(up)].parent) {
            ++depth;
        }
        text +=
            std::string(size_t(2 * depth), ' ') + tree[at].role + " \"" + tree[at].name + "\"\n";
    }
    return text;
}
