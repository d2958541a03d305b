// Fuzz target: reads arbitrary bytes as a help file. A file either parses or raises the
// reader's Exception; every topic found, every link and every search over it stays inside
// its buffers (the sanitizers watch that).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/helpfile.h"
#include "platform/system/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    THelpFile file = THelpFile::Parse(bytes);
    for (const THelpTopic& topic : file.Topics) {
      for (const THelpBlock& block : topic.Blocks)
        for (const THelpSpan& span : block.Spans)
          if (span.Link >= 0) (void)file.Find(span.Link);
      if (!topic.Keywords.empty()) (void)file.Search(topic.Keywords.front());
    }
    (void)file.Contents();
    (void)file.Search(bytes.substr(0, 16));
  } catch (const Exception&) {
  }
  return 0;
}
