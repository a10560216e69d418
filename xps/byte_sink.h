#pragma once
// Where encoders put their bytes: a zip entry being written, or a comparison with bytes already stored.
#include <cstddef>
#include <cstdint>

namespace xps {

class ByteSink {
public:
  virtual ~ByteSink() = default;
  // False stops the producer; the sink keeps the reason.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

}  // namespace xps
