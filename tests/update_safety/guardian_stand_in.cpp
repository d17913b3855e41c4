// Stands in for the update guardian in tests: reads its one request line
// (operation, nonce, the processes to wait for), answers "READY <nonce>",
// waits for "COMMIT <nonce>" and writes the request it received to the file
// named by its argument, followed by "committed" or "not committed".
//   guardian_stand_in <record file> [silent]
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool silent = argc > 2 && std::string(argv[2]) == "silent";
  std::string request;
  if (!std::getline(std::cin, request)) return 3;
  const std::string marker = "\"nonce\":\"";
  const std::size_t at = request.find(marker);
  if (at == std::string::npos) return 4;
  const std::string nonce = request.substr(at + marker.size(), request.find('"', at + marker.size()) - at - marker.size());
  if (!silent) std::cout << "READY " << nonce << std::endl;
  std::string commit;
  const bool committed = std::getline(std::cin, commit) && commit == "COMMIT " + nonce;
  std::ofstream(argv[1]) << request << '\n' << (committed ? "committed" : "not committed") << '\n';
  return committed ? 0 : 1;
}
