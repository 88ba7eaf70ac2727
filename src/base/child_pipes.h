#pragma once
// Two anonymous pipes between the launcher and a child it starts: the child
// reads its input end as descriptor 3 and writes its output end as descriptor 4;
// the launcher holds the other two ends. Unlike a listening socket, nobody else
// on the machine can reach them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kestrimora {

// The descriptors the child finds its ends at.
inline constexpr int kChildInputDescriptor = 3;
inline constexpr int kChildOutputDescriptor = 4;

enum class PipeRead { Data, Nothing, Closed };
enum class PipeWrite { Written, Full, Closed };

// The end of one pipe that reads and the end of the other that writes, owned
// together. Handles are descriptors, or a HANDLE's value on Windows.
class PipeDuplex {
 public:
  // Takes ownership of both ends.
  static std::unique_ptr<PipeDuplex> adopt(intptr_t readEnd, intptr_t writeEnd);
  virtual ~PipeDuplex() = default;

  virtual intptr_t readEnd() const = 0;
  virtual intptr_t writeEnd() const = 0;
  // Writes as much of `bytes` as the pipe takes and removes it from `bytes`:
  // Written when all of it went, Full when the rest must wait (where the write
  // end does not wait), Closed when the reader has gone.
  virtual PipeWrite write(std::string_view& bytes) = 0;
  // Reads up to `capacity` bytes into `buffer`, waiting at most `wait` for the
  // first; `got` is how many came. Closed once the other side's end has gone.
  virtual PipeRead read(char* buffer, size_t capacity, size_t& got, std::chrono::milliseconds wait) = 0;
};

struct ChildPipes {
  // Two crossed pipes; nothing when they cannot be made. The launcher's write
  // end never waits, so a child that stops reading costs a failed write, not a
  // thread; the child's ends are inheritable, the launcher's are not.
  static std::optional<ChildPipes> create();

  std::unique_ptr<PipeDuplex> launcher;
  std::unique_ptr<PipeDuplex> child;  // released once the child holds its own copies
};

}  // namespace kestrimora
