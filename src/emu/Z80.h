#pragma once

// The Z80 of the emulated machine: z80ex (Debian's libz80ex) behind one small type, so that
// nothing else sees the library.
#include <cstdint>

struct _z80_cpu_context;

namespace zxpix::emu {

// What the CPU reaches: memory and ports. Called from inside Step; `t_state` is the T-state
// within the instruction at which the access happens.
class Bus {
 public:
  virtual ~Bus() = default;
  virtual std::uint8_t Read(std::uint16_t address) = 0;
  virtual void Write(std::uint16_t address, std::uint8_t value) = 0;
  virtual std::uint8_t In(std::uint16_t port, int t_state) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value, int t_state) = 0;
};

class Z80 {
 public:
  enum class Reg { kAF, kBC, kDE, kHL, kIX, kIY, kPC, kSP, kIFF1, kIFF2, kIM, kI };

  // `bus` must outlive the CPU. Throws std::bad_alloc when the library cannot make one.
  explicit Z80(Bus* bus);
  ~Z80();
  Z80(const Z80&) = delete;
  Z80& operator=(const Z80&) = delete;

  void Reset();
  // Runs one opcode (a prefix counts as one) and returns its T-states.
  int Step();
  // Raises the maskable interrupt, with 0xFF on the data bus as the 48K's floating bus gives;
  // returns its T-states, 0 when the CPU does not take it now (DI, or inside an instruction).
  int Interrupt();
  bool Halted() const;

  std::uint16_t Get(Reg reg) const;
  void Set(Reg reg, std::uint16_t value);

 private:
  _z80_cpu_context* cpu_;
  Bus* bus_;
};

}  // namespace zxpix::emu
