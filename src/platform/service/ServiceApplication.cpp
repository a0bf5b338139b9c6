#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "platform/service/Service.h"
#include "platform/text/Text.h"

namespace platform::service {

namespace {

namespace fs = std::filesystem;

class SystemError : public std::runtime_error {
 public:
  explicit SystemError(int error) : std::runtime_error(std::strerror(error)) {}
};

bool FindSwitch(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.size() > 1 && (argument[0] == '-' || argument[0] == '/') &&
        text::SameText(argument.substr(1), name)) {
      return true;
    }
  }
  return false;
}

fs::path UnitDirectory() {
  const char* configured = std::getenv("KESTRIX_UNIT_DIR");
  return configured && *configured ? fs::path(configured) : fs::path("/etc/systemd/system");
}

std::string UnitFileName(const ServiceDefinition& definition) {
  return definition.Name + ".service";
}

// Enabling for start at boot is a link from the target's wants folder, as systemctl
// enable makes it.
fs::path WantsLink(const ServiceDefinition& definition) {
  return UnitDirectory() / "multi-user.target.wants" / UnitFileName(definition);
}

// Characters systemd accepts in an executable's path: no control characters, no quotes,
// no backslash, and valid UTF-8 (the unit file is read as UTF-8).
bool SystemdRunsDirectly(const std::string& path) {
  const bool plainBytes = std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '"' || c == '\'' || c == '\\';
  });
  return plainBytes && text::BytesToTextReplacingInvalid(path) == path;
}

bool NeedsNoQuotes(const std::string& path) {
  return std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("/._+,:@=~-").find(c) != std::string_view::npos;
  });
}

// A word in double quotes as systemd reads it: C escapes for backslash, quote, control
// characters and bytes that are no UTF-8, "%%" for a literal "%" (a specifier otherwise)
// and, in arguments, "$$" for a literal "$" (a variable otherwise).
std::string SystemdQuoted(const std::string& word, bool argument) {
  const std::string valid = text::BytesToTextReplacingInvalid(word);
  std::string quoted = "\"";
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else if (c == '$' && argument) {
      quoted += "$$";
    } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && valid != word)) {
      static constexpr char kHex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// ExecStart that starts exactly the program's path. systemd refuses some characters in an
// executable's path whatever the quoting; such a path is handed to the shell as an
// argument, which it executes in place of itself (the main process stays the same).
std::string ExecStartLine(const std::string& program) {
  if (!SystemdRunsDirectly(program)) {
    return "ExecStart=/bin/sh -c \"exec \\\"$$1\\\"\" sh " + SystemdQuoted(program, true);
  }
  if (NeedsNoQuotes(program)) return "ExecStart=" + program;
  return "ExecStart=" + SystemdQuoted(program, false);
}

// The settings of the environment file, NAME=value lines as systemd reads them: blank
// lines and lines beginning with "#" or ";" are no settings, a value in quotes loses them.
std::vector<std::pair<std::string, std::string>> ReadEnvironmentFile(const fs::path& path) {
  std::ifstream file(path);
  if (!file) {
    throw std::runtime_error("the environment file " + path.string() +
                             " cannot be read: " + std::strerror(errno));
  }
  std::vector<std::pair<std::string, std::string>> settings;
  for (std::string line; std::getline(file, line);) {
    const std::string entry = text::Trim(line);
    const std::size_t equals = entry.find('=');
    if (entry.empty() || entry[0] == '#' || entry[0] == ';' || equals == std::string::npos) {
      continue;
    }
    std::string value = text::Trim(std::string_view(entry).substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    settings.emplace_back(text::Trim(std::string_view(entry).substr(0, equals)), value);
  }
  return settings;
}

fs::path EnvironmentFilePath(const ServiceDefinition& definition) {
  const char* configured = std::getenv("KESTRIX_ENV_FILE");
  return configured && *configured ? fs::path(configured) : fs::path(definition.EnvironmentFile);
}

// The folders the service writes, asked with the settings it will run with.
std::vector<std::string> WrittenFolders(const ServiceDefinition& definition,
                                        const fs::path& environmentFile) {
  for (const auto& [name, value] : ReadEnvironmentFile(environmentFile)) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  return definition.WrittenFolders ? definition.WrittenFolders() : std::vector<std::string>{};
}

// A path as a unit's setting holds it: "%" would begin a specifier.
std::string UnitPath(const std::string& path) {
  if (!SystemdRunsDirectly(path)) {
    throw std::runtime_error("systemd cannot name the path " +
                             text::BytesToTextReplacingInvalid(path));
  }
  std::string escaped;
  for (const char c : path) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return escaped;
}

// A path in a unit's path list, where blanks separate: "-" lets a folder that does not
// exist pass, so that one client's missing folder does not keep the service from starting.
std::string OptionalPathWord(const std::string& path) {
  const std::string word = "-" + UnitPath(path);
  return NeedsNoQuotes(path) ? word : "\"" + word + "\"";
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// Each folder once, after every link, as the service will meet it.
std::vector<std::string> RealFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> real;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::error_code error;
    fs::path path = fs::weakly_canonical(fs::absolute(folder), error);
    if (error) path = fs::absolute(folder).lexically_normal();
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (std::find(real.begin(), real.end(), text) == real.end()) real.push_back(text);
  }
  return real;
}

std::string UnitText(const ServiceDefinition& definition, const fs::path& environmentFile,
                     const std::vector<std::string>& writtenFolders) {
  const std::string dependencies = Joined(definition.Dependencies);
  std::string text = "[Unit]\nDescription=" + definition.DisplayName + "\n";
  if (!dependencies.empty()) {
    text += "Wants=" + dependencies + "\nAfter=" + dependencies + "\n";
  }
  text += "\n[Service]\nType=notify\n" +
          ExecStartLine(fs::read_symlink("/proc/self/exe").string()) + "\n";
  text += "EnvironmentFile=" + UnitPath(fs::absolute(environmentFile).string()) + "\n";
  // Its own unprivileged user, and of the machine it may write only what it works in.
  text += "User=" + definition.Account + "\nGroup=" + definition.Account +
          "\nUMask=0027\nStateDirectory=" + definition.Account +
          "\nStateDirectoryMode=0750\n"
          "NoNewPrivileges=yes\nProtectSystem=strict\nProtectHome=yes\nPrivateTmp=yes\n";
  for (const std::string& folder : RealFolders(writtenFolders)) {
    text += "ReadWritePaths=" + OptionalPathWord(folder) + "\n";
  }
  text += "\n[Install]\nWantedBy=multi-user.target\n";
  return text;
}

// The service's account: a system user with a group of its own, no login and no home of
// its own making (systemd makes the state folder, its home, at the start). Only root can
// make it; another user's INSTALL (into a staging folder) leaves that to root.
void EnsureAccount(const std::string& account) {
  if (account.empty() || ::getpwnam(account.c_str()) != nullptr || ::geteuid() != 0) return;
  const std::string home = "/var/lib/" + account;
  std::vector<std::string> arguments = {
      "useradd",          "--system", "--user-group",      "--home-dir", home,
      "--no-create-home", "--shell",  "/usr/sbin/nologin", account};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "useradd", nullptr, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // Another INSTALL may have made it meanwhile, which serves as well.
  if (::getpwnam(account.c_str()) == nullptr) {
    throw std::runtime_error("the system user " + account + " could not be made (useradd)");
  }
}

void WriteNewFile(const fs::path& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw SystemError(errno);
  ssize_t written = ::write(fd, content.data(), content.size());
  int writeError = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(content.size())) {
    ::unlink(path.c_str());
    throw SystemError(writeError);
  }
}

void InstallUnit(const ServiceDefinition& definition) {
  const fs::path environmentFile = EnvironmentFilePath(definition);
  const std::string unit =
      UnitText(definition, environmentFile, WrittenFolders(definition, environmentFile));
  EnsureAccount(definition.Account);
  WriteNewFile(UnitDirectory() / UnitFileName(definition), unit);
  std::error_code ignored;
  fs::create_directories(WantsLink(definition).parent_path(), ignored);
  fs::remove(WantsLink(definition), ignored);
  fs::create_symlink(UnitDirectory() / UnitFileName(definition), WantsLink(definition), ignored);
}

void UninstallUnit(const ServiceDefinition& definition) {
  std::error_code ignored;
  fs::remove(WantsLink(definition), ignored);
  if (::unlink((UnitDirectory() / UnitFileName(definition)).c_str()) != 0) {
    throw SystemError(errno);
  }
}

int Register(const ServiceDefinition& definition, bool install, bool silent) {
  try {
    if (install) {
      InstallUnit(definition);
    } else {
      UninstallUnit(definition);
    }
  } catch (const std::exception& e) {
    std::cerr << "Service \"" << definition.DisplayName << "\" konnte nicht "
              << (install ? "installiert" : "deinstalliert") << " werden; Fehler: \"" << e.what()
              << "\"" << std::endl;
    return 1;
  }
  if (!silent) {
    std::cout << (install ? "Service erfolgreich installiert" : "Service erfolgreich deinstalliert")
              << std::endl;
  }
  return 0;
}

}  // namespace

int RunServiceApplication(int argc, char** argv, Service& service) {
  bool silent = FindSwitch(argc, argv, "SILENT");
  if (FindSwitch(argc, argv, "INSTALL")) return Register(service.Definition(), true, silent);
  if (FindSwitch(argc, argv, "UNINSTALL")) return Register(service.Definition(), false, silent);
  return service.RunService();
}

}  // namespace platform::service
