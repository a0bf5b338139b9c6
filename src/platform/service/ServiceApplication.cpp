#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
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

std::string UnitText(const ServiceDefinition& definition) {
  std::string dependencies;
  for (const auto& dependency : definition.Dependencies) dependencies += dependency + ".service ";
  if (!dependencies.empty()) dependencies.pop_back();

  std::string text = "[Unit]\nDescription=" + definition.DisplayName + "\n";
  if (!dependencies.empty()) {
    text += "Requires=" + dependencies + "\nAfter=" + dependencies + "\n";
  }
  text += "\n[Service]\nType=notify\n" +
          ExecStartLine(fs::read_symlink("/proc/self/exe").string()) +
          "\n\n[Install]\nWantedBy=multi-user.target\n";
  return text;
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
  WriteNewFile(UnitDirectory() / UnitFileName(definition), UnitText(definition));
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
