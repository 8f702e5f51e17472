/*
 * Changes the users file in four steps: check the arguments, load the present list, change it in
 * memory, and write the whole list back. An error in the first three steps returns before the file
 * is touched. The password is asked for only after the arguments and the old file have proved
 * usable. It is held in memory just until its hash is made, and then wiped.
 */
#include "web/passwd.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "files/file_errors.h"
#include "platform/command_line.h"
#include "platform/file_io.h"
#include "report/program_words.h"
#include "web/users.h"

namespace web {
namespace {

// kUsage also answers a --delete of an unknown user, and kFileFailed also a hash that could not be
// made or help text that could not be written.
constexpr int kMismatch = 1, kUsage = 2, kFileFailed = 4;
// Counted in bytes, so accented letters in UTF-8 take more than one.
constexpr std::size_t kMaxPassword = 1024;

const char kHelp[] =
    "Használat: lumvera passwd --file FÁJL FELHASZNÁLÓ [--role admin|viewer] [--delete]\n"
    "\n"
    "A webes felület és az API felhasználóit tartja a [http] users_file fájljában. A jelszót\n"
    "a szabványos bemenetről olvassa (terminálon kétszer kérdezi), és csak a kivonatát\n"
    "(yescrypt) írja a fájlba. A viewer olvas, az admin beállít, órát állít és kiolvastat.\n"
    "\n"
    "  --file FÁJL          a felhasználók fájlja (létrehozza, ha nincs; 0640 jogokkal)\n"
    "  --role admin|viewer  a szerep (új felhasználónál alapból viewer, különben marad)\n"
    "  --delete             törli a felhasználót\n";

// One line of the password; none at the end of input. Echo is off on a terminal.
std::optional<std::string> readLine(std::FILE* in, std::FILE* prompt, const char* question, bool terminal) {
  termios saved{};
  const int fd = fileno(in);
  if (terminal) {
    std::fputs(question, prompt);
    std::fflush(prompt);
    tcgetattr(fd, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH drops what was typed before the echo went off, so stray keys do not become part of
    // the password.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  // Tells an empty line from the end of input: Enter alone gives an empty string, an immediate end
  // gives none. A last line without a newline still counts.
  bool any = false;
  for (int ch; (ch = std::fgetc(in)) != EOF;) {
    any = true;
    if (ch == '\n') break;
    // Keeps up to 1025 bytes, one over the limit, so that the caller can tell a password that is
    // too long from one of exactly 1024. The rest of the line is read and dropped, which bounds
    // the memory and keeps it out of the next answer.
    if (line.size() <= kMaxPassword) line.push_back(static_cast<char>(ch));
  }
  if (terminal) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    // The user's own Enter was not echoed, so the cursor is moved on here.
    std::fputc('\n', prompt);
  }
  if (!any) return std::nullopt;
  // A line piped in with CRLF ends must give the same password as one typed at a terminal.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The bytes are overwritten before clear(), which only sets the length to zero. explicit_bzero is
// used because a plain memset before that could be optimised away.
void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

int passwdMain(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  std::string file, roleText, name;
  bool help = false, remove = false;
  std::vector<std::string> names;
  platform::CommandLine line(report::usageWords());
  line.addFlag("-h,--help", help);
  line.addFlag("--delete", remove);
  line.addValue("--file", [&](const std::string& v) {
    file = v;
    return std::string();
  });
  line.addValue("--role", [&](const std::string& v) {
    roleText = v;
    return std::string();
  });
  line.addArguments("FELHASZNÁLÓ", names);
  std::vector<std::string> all = {"lumvera passwd"};
  all.insert(all.end(), args.begin(), args.end());
  std::string error = line.parse(all);
  // With --help nothing else is required. The order of the tests matters: names[0] may be read
  // only once there is exactly one name.
  if (error.empty() && !help) {
    if (file.empty())
      error = "--file: meg kell adni a felhasználók fájlját";
    else if (names.size() != 1)
      error = "egy felhasználónevet kell megadni";
    else if (!validUserName(names[0]))
      error = "a felhasználónév 1-64 betű, számjegy, ., _, - vagy @ lehet";
    else if (!roleText.empty() && !roleByName(roleText))
      error = "--role: admin vagy viewer lehet, nem \"" + roleText + "\"";
    else if (remove && !roleText.empty())
      error = "a --delete mellé nem kell --role";
  }
  if (!error.empty()) {
    std::fprintf(err, "lumvera passwd: %s\nSúgó: lumvera passwd --help\n", error.c_str());
    return kUsage;
  }
  if (help) {
    std::fputs(kHelp, out);
    // Output is buffered, so a full disk or a closed pipe may show only at the flush.
    return std::fflush(out) == 0 ? 0 : kFileFailed;
  }
  name = names[0];

  std::vector<User> users;
  struct stat st {};
  // Only ENOENT means a new, empty list. Any other failure stops, as going on would replace a file
  // that may exist with a list of one user.
  const bool exists = stat(file.c_str(), &st) == 0;
  if (exists) {
    UsersResult r = loadUsers(file);
    if (!r.users) {
      std::fprintf(err, "lumvera passwd: %s\n", r.error.c_str());
      return kFileFailed;
    }
    users = std::move(*r.users);
  } else if (errno != ENOENT) {
    std::fprintf(err, "lumvera passwd: %s: %s\n", file.c_str(), std::strerror(errno));
    return kFileFailed;
  }
  auto found = users.begin();
  while (found != users.end() && found->name != name) ++found;

  if (remove) {
    if (found == users.end()) {
      std::fprintf(err, "lumvera passwd: nincs ilyen felhasználó: %s\n", name.c_str());
      return kUsage;
    }
    users.erase(found);
  } else {
    // The questions go to `err`, which keeps `out` free of them.
    const bool terminal = isatty(fileno(in)) == 1;
    std::optional<std::string> first = readLine(in, err, "Jelszó: ", terminal);
    std::optional<std::string> second;
    if (terminal && first) second = readLine(in, err, "Jelszó még egyszer: ", terminal);
    int problem = 0;
    // The length is tested before the comparison: two long passwords that differ only after byte
    // 1025 were cut to the same text and would look equal.
    if (!first || first->empty()) {
      std::fputs("lumvera passwd: üres jelszó\n", err);
      problem = kMismatch;
    } else if (first->size() > kMaxPassword) {
      std::fprintf(err, "lumvera passwd: a jelszó legfeljebb %zu bájt\n", kMaxPassword);
      problem = kMismatch;
    } else if (terminal && (!second || *second != *first)) {
      std::fputs("lumvera passwd: a két jelszó nem egyezik\n", err);
      problem = kMismatch;
    }
    // Hashing comes first, then wiping, and only then the returns, so both copies are wiped on the
    // error paths too.
    std::string hash = problem ? std::string() : hashPassword(*first);
    if (first) wipe(*first);
    if (second) wipe(*second);
    if (problem) return problem;
    if (hash.empty()) {
      std::fputs("lumvera passwd: a jelszókivonat nem készült el (libcrypt)\n", err);
      return kFileFailed;
    }
    // Dereferencing roleByName relies on the check of --role at the top; it must stay ahead of
    // this.
    if (found == users.end()) {
      users.push_back(User{name, roleText.empty() ? Role::Viewer : *roleByName(roleText), hash});
    } else {
      found->hash = hash;
      if (!roleText.empty()) found->role = *roleByName(roleText);
    }
  }

  // Only the owner writes and the group (the service's) reads: a new file is made so,
  // a looser one is tightened before the hashes go in.
  const mode_t oldMask = umask(027);
  // 0137 holds the permission bits outside 0640. A file with 0644 has 0004 of them and becomes
  // 0640; one with 0600 has none and stays as strict as it is.
  if (exists && (st.st_mode & 0137) != 0) chmod(file.c_str(), st.st_mode & 0640);
  const platform::Error written = platform::writeFileAtomically(file, usersText(users));
  // The mask belongs to the whole process, so it is put back before the result is looked at, on
  // success and failure alike.
  umask(oldMask);
  if (written) {
    std::fprintf(err, "lumvera passwd: %s: %s\n", file.c_str(), files::fileErrorReason(written).c_str());
    return kFileFailed;
  }
  return 0;
}

}  // namespace web
