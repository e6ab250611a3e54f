#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("vindara-test-" + std::to_string(rd()));
        if (fs::create_directory(path_))
            break;
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const fs::path& workDir)
{
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0)
        return;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return;
    }
    pid_ = pid;
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {outFd_, errFd_})
        if (fd >= 0)
            close(fd);
}

void ChildProcess::sendSignal(int signal)
{
    if (pid_ > 0)
        kill(pid_, signal);
}

RunResult ChildProcess::finish(double timeoutSeconds)
{
    RunResult result;
    if (pid_ <= 0)
        return result;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds));
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid_, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, int(left.count())) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, size_t(n));
            }
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!killed && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

RunResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     int timeoutSeconds, const fs::path& workDir)
{
    return ChildProcess(argv, env, workDir).finish(timeoutSeconds);
}

RunResult assemble(const std::string& source, const fs::path& output, const std::vector<std::string>& extraArgs)
{
    fs::path src = output;
    src += ".vxs";
    writeFile(src, source);
    std::vector<std::string> argv = {VINDARA_VXASM};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back("-o");
    argv.push_back(output.string());
    argv.push_back(src.string());
    return runProcess(argv);
}

std::unique_ptr<ChildProcess> startPlayer(const fs::path& game, const std::map<std::string, std::string>& env)
{
    fs::path log = game.parent_path() / "boxes.jsonl";
    fs::remove(log);
    std::map<std::string, std::string> fullEnv = {{"VINDARA_HEADLESS", "1"}, {"VINDARA_MSGBOX_LOG", log.string()}};
    for (const auto& [k, v] : env)
        fullEnv[k] = v;
    return std::make_unique<ChildProcess>(std::vector<std::string>{VINDARA_PLAYER, game.string()}, fullEnv);
}

std::vector<std::string> readBoxes(const fs::path& game)
{
    std::vector<std::string> boxes;
    std::ifstream in(game.parent_path() / "boxes.jsonl");
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            boxes.push_back(line);
    return boxes;
}

PlayerRun runPlayer(const fs::path& game, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, int timeoutSeconds)
{
    PlayerRun run;
    fs::path log = game.parent_path() / "boxes.jsonl";
    fs::remove(log);
    std::map<std::string, std::string> fullEnv = {{"VINDARA_HEADLESS", "1"}, {"VINDARA_MSGBOX_LOG", log.string()}};
    for (const auto& [k, v] : env)
        fullEnv[k] = v;
    std::vector<std::string> argv = {VINDARA_PLAYER, game.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    run.result = runProcess(argv, fullEnv, timeoutSeconds);
    run.boxes = readBoxes(game);
    return run;
}

std::unique_ptr<ProgramRun> runSource(const std::string& source, const std::map<std::string, std::string>& env,
                                      const std::function<void(const TempDir&)>& prepare,
                                      const std::vector<std::string>& args)
{
    auto p = std::make_unique<ProgramRun>();
    fs::path game = p->dir / "game.vxi";
    RunResult built = assemble(source, game);
    if (built.exitCode != 0) {
        p->run.result = built;
        p->run.result.exitCode = -100;  // never a player status
        return p;
    }
    if (prepare)
        prepare(p->dir);
    p->run = runPlayer(game, args, env);
    return p;
}

std::unique_ptr<ProgramRun> runSourceWithInput(const std::string& source, const std::string& inputScript,
                                               std::map<std::string, std::string> env)
{
    auto p = std::make_unique<ProgramRun>();
    fs::path game = p->dir / "game.vxi";
    RunResult built = assemble(source, game);
    if (built.exitCode != 0) {
        p->run.result = built;
        p->run.result.exitCode = -100;
        return p;
    }
    fs::path script = p->dir / "input.txt";
    writeFile(script, inputScript);
    env["VINDARA_INPUT_SCRIPT"] = script.string();
    p->run = runPlayer(game, {}, env);
    return p;
}

std::string boxField(const std::string& json, const std::string& key)
{
    std::string marker = "\"" + key + "\":";
    size_t at = json.find(marker);
    if (at == std::string::npos)
        return "<missing>";
    at += marker.size();
    if (at < json.size() && json[at] != '"') {
        size_t end = json.find_first_of(",}", at);
        return json.substr(at, end - at);
    }
    std::string out;
    for (size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            out += json[i];
            continue;
        }
        char e = json[++i];
        if (e == 'n')
            out += '\n';
        else if (e == 't')
            out += '\t';
        else if (e == 'u' && i + 4 < json.size()) {
            out += char(std::stoi(json.substr(i + 1, 4), nullptr, 16));
            i += 4;
        } else
            out += e;
    }
    return out;
}

std::vector<std::string> textLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> boxTexts(const PlayerRun& run)
{
    std::vector<std::string> out;
    for (const std::string& b : run.boxes)
        out.push_back(boxField(b, "text"));
    return out;
}

std::string displayPrologue(const DisplayPrologue& p)
{
    std::string source = ".func main frame=60\n" + p.declarations;
    const int arguments[] = {p.width, p.height, 32, 1, p.effectsSwitch};
    for (int i = 0; i < 5; ++i)
        source += ".set " + std::to_string(10 + i) + " " + std::to_string(arguments[i]) + "\n";
    source += p.beforeSetup;
    if (p.setUp)
        source += "command G@SETUP " + std::to_string(p.screenSlot) + " 10 11 12 13 14\n";
    return source;
}

std::string framesUntilSpaceProgram()
{
    // Slot 30 counts the frames, 31 holds I@KEYBTN's answer, 32 Space's key code.
    return displayPrologue({.declarations = ".set 30 0\n.set 32 0x39\n"}) + R"(loop:
command I@KEYGET 0
command I@KEYBTN 31 32
native
  cmp dword ptr [ebx+124], 0
  je not_yet
  vmgoto seen
not_yet:
  vmgoto next
endnative
next:
command G@FLIP 0
native
  inc dword ptr [ebx+120]
  vmgoto loop
endnative
seen:
)" + showSlot(30) + "return\n";
}

std::string showSlot(int slot)
{
    return "command STR 40 " + std::to_string(slot) + " 0\ncommand S@MSG 41 40 0 0 0 0\n";
}

}  // namespace testsupport
