// Blocks of work on a pool of threads, in the order they were read: a stage that reads the
// blocks one at a time, one that prepares them one at a time in reading order, a stage that works
// on several blocks at once, and a stage that takes the finished blocks one at a time in reading
// order. The result is the one a single thread would reach by reading, preparing, working on and
// taking every block in turn, so long as the working stage touches nothing but its own block and
// what no stage changes.
#pragma once

// The stages of a pipeline. Each block lives in one of `slots` slots (block b in slot
// b % slots), and a slot is read again only after its block has been taken, so a stage may keep
// a block's storage in its slot and reuse it.
class BlockStages {
 public:
  virtual ~BlockStages() = default;

  // Fills `slot` with the next block. Returns false when no block is left (the slot then holds
  // none). Called for one block at a time, in order.
  virtual bool read(int slot) = 0;

  // Prepares the block just read into `slot` for its work. Called for one block at a time, in
  // order, after its read() and before its work(); by default nothing.
  virtual void prepare(int /*slot*/) {}

  // Works on the block in `slot`; several blocks may be worked on at once, on other threads.
  virtual void work(int slot) = 0;

  // Takes the worked block in `slot`. Called for one block at a time, in reading order.
  virtual void take(int slot) = 0;
};

// How the calling thread takes part: it always reads and takes the blocks; with `callerWorks`
// it also works on blocks while it waits, beside threads - 1 workers, which suits blocks that
// are quick to work on. Without it `threads` workers work on the blocks and the calling thread
// keeps to reading and taking, so that a long block in its hands never holds up the others.
// With `separateTaker` a thread of its own takes the blocks, in reading order, while the
// calling thread reads the next ones; take() may then run beside read(), and must touch
// nothing that read() changes (a stage that must let go of a taken block's storage can do so
// when it reads into the slot again). With `separateReader` a thread of its own reads the
// blocks ahead while the calling thread prepares the ones read, so that a pass bound by the
// calling thread waits for the longer of the two and not for their sum; read() then runs beside
// prepare() and take(), and must touch nothing they change but the slot it reads into (whose
// block has been taken).
struct PipelineShape {
  int threads = 1;
  int slots = 1;
  bool callerWorks = true;
  bool separateTaker = false;
  bool separateReader = false;
};

// Runs every block through the stages, on up to shape.threads threads with up to shape.slots
// blocks in flight, the calling thread taking the part `shape` says (1 thread: one block after
// another on the calling thread, whatever the rest of the shape says). The first exception
// that a single thread would meet, block by block, ends the run: the blocks before it have been
// taken, none after it is taken, and it is rethrown here once every stage has stopped.
// Requires: threads >= 1, slots >= 1.
void runBlockPipeline(const PipelineShape& shape, BlockStages& stages);
