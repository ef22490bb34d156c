// The process's heap and the system. The C library's allocator gives a thread that finds the arenas
// in use an arena of its own, up to eight per core, and keeps the pages a freed block held until
// they end up at the top of its arena. A process of a hundred mostly idle threads then holds a
// little more memory after each piece of work that passed through a pool thread it had not met
// before, without end.
#pragma once

namespace base::runtime {

// Keeps the process to `arenas` malloc arenas. Called before any other thread starts: a thread
// that has already taken an arena keeps it.
void limit_heap_arenas(int arenas) noexcept;

// Hands the pages that hold only free memory, in every arena, back to the system: the resident
// size falls back after a piece of work that allocated a lot. Takes the arenas' locks in turn; a
// few milliseconds. Any thread.
void give_back_free_memory() noexcept;

}  // namespace base::runtime
