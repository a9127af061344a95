// A page in a real browser: headless Chromium driven through its DevTools protocol on a pipe
// (fds 3 and 4), as the self-check page's and the class report's tests use it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

struct Browser {
    pid_t pid;
    int commands, events;
    std::string buffer, session;
    int nextId;
};

// `program` (chromiumProgram()) started headless with its profile in `profile`, a window of
// 1200 x 1000, and one page opened and attached, its events on.
Browser startBrowser(const std::string& program, const std::string& profile);

// Sends one command to the page (or, for Target.*, to the browser) and waits for its answer,
// passing over the events; an empty object, and a test failure, when none comes in 60 s.
nlohmann::json command(Browser& browser, const std::string& method,
                       const nlohmann::json& params = {});

// The value of `expression` evaluated in the page.
nlohmann::json evaluate(Browser& browser, const std::string& expression);

// Closes the browser; its exit status (waitForExit()).
int closeBrowser(Browser& browser);

// A node of the page's accessibility tree as a screen reader gets it, in the order of the
// tree: its role ("image", "table", "cell" ...), its name, and its place under its parent.
struct AccessibleNode {
    std::string role, name;
    int parent; // the index of its parent in the list, -1 for the root
};
std::vector<AccessibleNode> accessibilityTree(Browser& browser);

// Whether `ancestor` is `node`'s parent, or its parent's, and so on.
bool isWithin(const std::vector<AccessibleNode>& tree, int node, int ancestor);

// The nodes of `role` whose names start with `name`, under `within` where it is not -1.
std::vector<int> nodesOf(const std::vector<AccessibleNode>& tree, const std::string& role,
                         const std::string& name = "", int within = -1);

// The tree, a line for each node named or in a role, indented by depth: to show in a failure.
std::string treeText(const std::vector<AccessibleNode>& tree);
