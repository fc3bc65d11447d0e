#include "emu/Z80.h"

#include <z80ex/z80ex.h>

#include <new>

namespace zxpix::emu {
namespace {

Z80EX_BYTE MemRead(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* bus) {
  return static_cast<Bus*>(bus)->Read(address);
}
void MemWrite(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* bus) {
  static_cast<Bus*>(bus)->Write(address, value);
}
Z80EX_BYTE PortRead(Z80EX_CONTEXT* cpu, Z80EX_WORD port, void* bus) {
  return static_cast<Bus*>(bus)->In(port, z80ex_op_tstate(cpu));
}
void PortWrite(Z80EX_CONTEXT* cpu, Z80EX_WORD port, Z80EX_BYTE value, void* bus) {
  static_cast<Bus*>(bus)->Out(port, value, z80ex_op_tstate(cpu));
}
Z80EX_BYTE IntRead(Z80EX_CONTEXT*, void*) { return 0xFF; }

Z80_REG_T ToLibrary(Z80::Reg reg) {
  switch (reg) {
    case Z80::Reg::kAF:
      return regAF;
    case Z80::Reg::kBC:
      return regBC;
    case Z80::Reg::kDE:
      return regDE;
    case Z80::Reg::kHL:
      return regHL;
    case Z80::Reg::kIX:
      return regIX;
    case Z80::Reg::kIY:
      return regIY;
    case Z80::Reg::kPC:
      return regPC;
    case Z80::Reg::kSP:
      return regSP;
    case Z80::Reg::kIFF1:
      return regIFF1;
    case Z80::Reg::kIFF2:
      return regIFF2;
    case Z80::Reg::kIM:
      return regIM;
    case Z80::Reg::kI:
      return regI;
  }
  return regPC;
}

}  // namespace

Z80::Z80(Bus* bus) : bus_(bus) {
  cpu_ = z80ex_create(MemRead, bus, MemWrite, bus, PortRead, bus, PortWrite, bus, IntRead, nullptr);
  if (cpu_ == nullptr) throw std::bad_alloc();
}

Z80::~Z80() { z80ex_destroy(cpu_); }

void Z80::Reset() { z80ex_reset(cpu_); }
int Z80::Step() { return z80ex_step(cpu_); }
int Z80::Interrupt() { return z80ex_int(cpu_); }
bool Z80::Halted() const { return z80ex_doing_halt(cpu_) != 0; }

std::uint16_t Z80::Get(Reg reg) const { return z80ex_get_reg(cpu_, ToLibrary(reg)); }
void Z80::Set(Reg reg, std::uint16_t value) { z80ex_set_reg(cpu_, ToLibrary(reg), value); }

}  // namespace zxpix::emu
