// The FAT tools of the host as judges of our volumes: mkfs.fat makes
// images, mtools fills and reads them, fsck.fat -n checks them. Each runs
// from an argument vector, its standard output captured.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fat_oracle {

struct Run {
  int status = -1;  // the exit code; -1 when the tool could not run
  std::string out;  // standard output and standard error
};

inline Run Tool(const std::vector<std::string>& words) {
  Run run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // mtools checks that a volume's geometry is a PC diskette's: the images
  // of other machines' diskettes are volumes all the same.
  std::vector<std::string> env_text = {"MTOOLS_SKIP_CHECK=1", "LANG=C", "LC_ALL=C",
                                       "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
  std::vector<char*> env;
  for (std::string& one : env_text) env.push_back(one.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int started =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, got);
  close(pipe_fds[0]);
  if (started != 0) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

inline bool Available() {
  for (const char* tool : {"mdir", "mcopy", "mtype", "mkfs.fat", "fsck.fat"}) {
    if (Tool({"sh", "-c", std::string("command -v ") + tool}).status != 0) return false;
  }
  return true;
}

// One entry as mdir lists it.
struct Listed {
  std::string name;  // "NAME.EXT" in capitals
  bool directory = false;
  unsigned long size = 0;
  std::string when;  // "YYYY-MM-DD HH:MM"
  bool operator==(const Listed&) const = default;
};
inline void PrintTo(const Listed& entry, std::ostream* out) {
  *out << entry.name << (entry.directory ? " <DIR> " : " ") << entry.size << " " << entry.when;
}

inline std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// mdir -a of each directory of the volume, found by its short name from
// the root down ("\\", "\\SUB", ...), "." and ".." left out; `runs` gets
// mdir's output.
inline void MdirOf(const std::string& image, const std::string& dir,
                   std::map<std::string, std::vector<Listed>>* listing, std::string* runs) {
  std::string tools = "::" + dir;
  for (char& c : tools) c = c == '\\' ? '/' : c;
  const Run run = Tool({"mdir", "-i", image, "-a", tools});
  *runs += run.out;
  auto& entries = (*listing)[dir];
  std::istringstream lines(run.out);
  std::string line;
  bool listed = false;
  while (std::getline(lines, line)) {
    if (line.rfind("Directory for ", 0) == 0) {
      listed = true;
      continue;
    }
    if (!listed || line.size() < 13 || line[0] == ' ' || line.rfind("No files", 0) == 0) continue;
    auto trim = [](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    };
    const std::string base = trim(line.substr(0, 8)), extension = trim(line.substr(9, 3));
    if (base == "." || base == "..") continue;
    Listed entry;
    entry.name = Upper(extension.empty() ? base : base + "." + extension);
    std::istringstream rest(line.substr(12));
    std::string size, date, time;
    rest >> size >> date >> time;
    entry.directory = size == "<DIR>";
    if (!entry.directory) entry.size = std::stoul(size);
    if (time.size() == 4) time = "0" + time;
    entry.when = date + " " + time;
    entries.push_back(entry);
  }
  const std::vector<Listed> found = entries;
  for (const Listed& entry : found) {
    if (entry.directory) MdirOf(image, (dir == "\\" ? "" : dir) + "\\" + entry.name, listing, runs);
  }
}

inline std::map<std::string, std::vector<Listed>> Mdir(const std::string& image, Run* run_out) {
  std::map<std::string, std::vector<Listed>> listing;
  std::string runs;
  MdirOf(image, "\\", &listing, &runs);
  if (run_out != nullptr) run_out->out = runs;
  return listing;
}

inline Run Fsck(const std::string& image) { return Tool({"fsck.fat", "-n", image}); }

}  // namespace fat_oracle
