/*
 * Calls a function with planted register values and records what it leaves in them. The state is
 * global, so a nested call would overwrite the outer one's frame.
 */
#include "flight/call_thunk.h"

extern "C" {
// In the order ebx, esi, edi, ebp; thunkReturned adds esp and the flags.
uint32_t thunkPlanted[4];
uint32_t thunkReturned[6];
uint32_t thunkEspAtCall;
// The thunk's own frame, kept where the callee cannot reach it.
uint32_t thunkFrame;
}

// Arguments are pushed last to first. Afterwards esp is rebuilt from the saved frame (12 bytes of
// registers and 16 reserved make 28), whoever popped the arguments. The flags are stored before
// addl can change them.
asm(R"(
    .text
    .globl _callThroughThunk
_callThroughThunk:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl  $16, %esp
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz    2f
    pushl -4(%esi,%ecx,4)
    decl  %ecx
    jmp   1b
2:  movl  8(%ebp), %eax
    movl  %ebp, _thunkFrame
    movl  %esp, _thunkEspAtCall
    movl  _thunkPlanted, %ebx
    movl  _thunkPlanted+4, %esi
    movl  _thunkPlanted+8, %edi
    movl  _thunkPlanted+12, %ebp
    call  *%eax
    movl  %ebx, _thunkReturned
    movl  %esi, _thunkReturned+4
    movl  %edi, _thunkReturned+8
    movl  %ebp, _thunkReturned+12
    movl  %esp, _thunkReturned+16
    movl  _thunkFrame, %ebp
    leal  -28(%ebp), %esp
    pushfl
    popl  _thunkReturned+20
    cld
    addl  $16, %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");
