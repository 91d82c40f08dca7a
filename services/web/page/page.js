// The page around qbconv: the PC screen drawn from the program's cells, the keys handed to
// the program's line editor, the break, the tone, and the disk (the run's folder in the
// browser's memory), listed with its files to add, save and remove. Nothing leaves the page.
"use strict";

(() => {
  const kRows = 25;
  const kColumns = 80;
  const kDiskFolder = "/disk";
  const kToneHertz = 800;
  const kToneSeconds = 0.25;

  const screen = document.querySelector("[data-qbconv=screen]");
  const runButton = document.querySelector("[data-qbconv=run]");
  const breakButton = document.querySelector("[data-qbconv=break]");
  const addFiles = document.querySelector("[data-qbconv=add-files]");
  const fileList = document.querySelector("[data-qbconv=files]");
  const message = document.querySelector("[data-qbconv=message]");

  // The screen: 25 rows of 80 blank cells, and the cursor, which lives in the row it is on.
  const rows = [];
  for (let row = 0; row < kRows; ++row) {
    const element = document.createElement("div");
    element.dataset.qbconv = "row";
    element.textContent = " ".repeat(kColumns);
    rows.push(element);
  }
  screen.replaceChildren(...rows);
  const cursor = document.createElement("span");
  cursor.className = "cursor";
  cursor.setAttribute("aria-hidden", "true");

  let program = null;  // the compiled program, once loaded
  let running = false;
  let keys = [];           // keys typed ahead of the line editor
  let keyWaiter = null;    // resolves the line editor's wait for a key
  let breakPressed = false;
  let takenKeyNames = new Set();
  let audio = null;
  let toneSoundsUntil = 0;  // performance.now() when the last tone started has finished
  let toneAudioEnd = 0;     // the same on the audio context's clock
  const blobUrls = [];

  // The classes that show PC attribute `attribute`: foreground, background, blink.
  function attributeClasses(attribute) {
    const classes = `f${attribute & 15} b${(attribute >> 4) & 7}`;
    return attribute & 128 ? `${classes} blink` : classes;
  }

  // Draws screen row `row` (1-based) from its 80 glyphs and 80 attributes, a span per run of
  // cells of one attribute.
  function drawRow(row, glyphs, attributes) {
    const cells = Array.from(glyphs);
    const spans = [];
    let start = 0;
    for (let column = 1; column <= kColumns; ++column) {
      if (column < kColumns && attributes[column] === attributes[start]) continue;
      const span = document.createElement("span");
      span.className = attributeClasses(attributes[start]);
      span.textContent = cells.slice(start, column).join("");
      spans.push(span);
      start = column;
    }
    const element = rows[row - 1];
    if (cursor.parentNode === element) spans.push(cursor);
    element.replaceChildren(...spans);
    const breakAt = screen.dataset.breakAt;
    if (breakAt && element.textContent.includes(breakAt)) {
      // A hook for tests and scripts: the break is pressed as soon as this text is shown.
      delete screen.dataset.breakAt;
      queueMicrotask(pressBreak);
    }
  }

  // Moves rows 2 to 24 up by `count` rows: the top rows go, blank rows come in above row 25
  // (the program draws them next).
  function scrollRows(count) {
    for (let step = 0; step < count; ++step) {
      const leaving = rows.shift();
      if (cursor.parentNode === leaving) cursor.remove();
      leaving.textContent = " ".repeat(kColumns);
      rows.splice(kRows - 2, 0, leaving);
      screen.insertBefore(leaving, rows[kRows - 1]);
    }
  }

  // Puts the cursor on `row`, `column`; it blinks while a key is awaited.
  function placeCursor(row, column, shown) {
    cursor.style.left = `${column - 1}ch`;
    cursor.classList.toggle("shown", shown);
    if (cursor.parentNode !== rows[row - 1]) rows[row - 1].append(cursor);
    screen.dataset.cursorRow = row;
    screen.dataset.cursorColumn = column;
  }

  // The tone of code 7: about 800 Hz for a quarter of a second, after any still sounding.
  function tone() {
    screen.dataset.tones = Number(screen.dataset.tones) + 1;
    const now = performance.now();
    toneSoundsUntil = Math.max(toneSoundsUntil, now) + kToneSeconds * 1000;
    if (!audio) return;
    const start = Math.max(audio.currentTime, toneAudioEnd);
    toneAudioEnd = start + kToneSeconds;
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = "square";
    oscillator.frequency.value = kToneHertz;
    gain.gain.value = 0.08;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(start);
    oscillator.stop(toneAudioEnd);
  }

  // Resolves when every tone started has been played.
  function toneDone() {
    const left = toneSoundsUntil - performance.now();
    return left > 0 ? new Promise((resolve) => setTimeout(resolve, left)) : Promise.resolve();
  }

  // A turn for the page's own events, taken when the browser says an input event waits (or
  // cannot say): a task of its own, without the delay that nested timers get. Otherwise only
  // the page's microtasks run, since a task queued after a key waits for the next frame,
  // which would hold the run up by as much as a frame each time.
  const turns = new MessageChannel();
  const turnWaiters = [];
  turns.port1.onmessage = () => turnWaiters.shift()();
  const scheduling = navigator.scheduling;
  function yieldToPage() {
    if (scheduling && scheduling.isInputPending && !scheduling.isInputPending()) return Promise.resolve();
    return new Promise((resolve) => {
      turnWaiters.push(resolve);
      turns.port2.postMessage(0);
    });
  }

  // The line editor's next key, or null when the break was pressed.
  function nextKey() {
    if (breakPressed) {
      breakPressed = false;
      return Promise.resolve(null);
    }
    if (keys.length > 0) return Promise.resolve(keys.shift());
    return new Promise((resolve) => { keyWaiter = resolve; });
  }

  // Hands a key to a waiting line editor, or keeps it for later.
  function deliver(key) {
    keys.push(key);
    if (keyWaiter) {
      const waiter = keyWaiter;
      keyWaiter = null;
      waiter(keys.shift());
    }
  }

  function takeBreak() {
    const pressed = breakPressed;
    breakPressed = false;
    return pressed;
  }

  // The break key: noted for the run, which takes it at its next look.
  function pressBreak() {
    if (!running) return;
    if (keyWaiter) {
      const waiter = keyWaiter;
      keyWaiter = null;
      waiter(null);
      return;
    }
    breakPressed = true;
  }

  function discardKeys() {
    keys = [];
  }

  // Keys go to the program while a run is going on and the screen has the focus. The keys of
  // the browser and the system (with Cmd or the Windows key) stay theirs.
  screen.addEventListener("keydown", (event) => {
    if (!running || event.isComposing || event.metaKey) return;
    if (event.ctrlKey && !event.shiftKey && !event.altKey &&
        (event.key === "Pause" || event.key === "Cancel")) {
      event.preventDefault();
      pressBreak();
      return;
    }
    // Shift+Insert pastes and Ctrl+Insert copies, as the browser's own keys do.
    if (event.key === "Insert" && (event.shiftKey || event.ctrlKey)) return;
    if (!takenKeyNames.has(event.key) && Array.from(event.key).length !== 1) return;
    event.preventDefault();
    deliver({key: event.key, ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey});
  });

  // A paste types its characters; a line end in it is Enter.
  screen.addEventListener("paste", (event) => {
    if (!running) return;
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData("text") : "";
    for (const character of text.replace(/\r\n?/g, "\n")) {
      deliver({key: character === "\n" ? "Enter" : character, ctrl: false, alt: false, shift: false});
    }
  });

  screen.addEventListener("mousedown", () => screen.focus());
  breakButton.addEventListener("click", () => {
    pressBreak();
    screen.focus();
  });

  // The disk: the files of the run's folder with their sizes, each to save or remove.
  function formatSize(bytes) {
    return `${bytes.toLocaleString("en")} ${bytes === 1 ? "byte" : "bytes"}`;
  }

  function refreshDisk() {
    while (blobUrls.length > 0) URL.revokeObjectURL(blobUrls.pop());
    const FS = program.FS;
    const names = FS.readdir(kDiskFolder).filter((name) => name !== "." && name !== "..");
    names.sort();
    const items = [];
    for (const name of names) {
      const path = `${kDiskFolder}/${name}`;
      const stat = FS.stat(path);
      if (!FS.isFile(stat.mode)) continue;
      const link = document.createElement("a");
      link.dataset.qbconv = "file";
      link.dataset.name = name;
      link.download = name;
      link.href = "#";
      link.textContent = name;
      link.title = `Save ${name} to your computer`;
      // The file's bytes are handed to the browser when it is saved, as they are then.
      link.addEventListener("click", () => {
        const bytes = FS.readFile(path);
        const url = URL.createObjectURL(new Blob([bytes], {type: "application/octet-stream"}));
        blobUrls.push(url);
        link.href = url;
      });
      const size = document.createElement("span");
      size.className = "size";
      size.textContent = formatSize(stat.size);
      const remove = document.createElement("button");
      remove.type = "button";
      remove.dataset.qbconv = "remove";
      remove.dataset.name = name;
      remove.textContent = "Remove";
      remove.disabled = running;
      remove.addEventListener("click", () => {
        if (running) return;
        FS.unlink(path);
        refreshDisk();
      });
      const item = document.createElement("li");
      item.append(link, size, remove);
      items.push(item);
    }
    fileList.replaceChildren(...items);
  }

  // Puts the files on the disk; one the browser cannot read is refused with a message.
  async function addToDisk(files) {
    if (running || !program) return;
    const refused = [];
    const read = [];
    for (const file of files) {
      try {
        read.push([file.name, new Uint8Array(await file.arrayBuffer())]);
      } catch (error) {
        refused.push(file.name);
      }
    }
    if (running) return;
    for (const [name, bytes] of read) {
      try {
        program.FS.writeFile(`${kDiskFolder}/${name}`, bytes);
      } catch (error) {
        refused.push(name);
      }
    }
    message.textContent = refused.length === 0 ? "" :
        `The browser could not read ${refused.join(", ")}: not put on the disk.`;
    refreshDisk();
  }

  addFiles.addEventListener("change", async () => {
    const files = Array.from(addFiles.files);
    await addToDisk(files);
    addFiles.value = "";
  });
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = running ? "none" : "copy";
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dropping"));
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dropping");
    addToDisk(Array.from(event.dataTransfer.files));
  });

  function setRunning(now) {
    running = now;
    runButton.disabled = now;
    breakButton.disabled = !now;
    addFiles.disabled = now;
    for (const remove of fileList.querySelectorAll("[data-qbconv=remove]")) remove.disabled = now;
  }

  // One start of the program, as typing its name at a DOS prompt.
  async function run() {
    if (running || !program) return;
    if (!audio && window.AudioContext) audio = new AudioContext();
    if (audio) audio.resume();
    keys = [];
    breakPressed = false;
    setRunning(true);
    screen.dataset.state = "running";
    screen.focus();
    try {
      await program.ccall("qbconv_page_run", "number", [], [], {async: true});
    } catch (error) {
      message.textContent = `The run stopped: ${error}`;
    }
    await toneDone();
    setRunning(false);
    refreshDisk();
    screen.dataset.state = "ended";
  }
  runButton.addEventListener("click", run);

  createQbconv({
    page: {drawRow, scrollRows, placeCursor, tone, toneDone, yieldToPage, nextKey, takeBreak, discardKeys},
  }).then((loaded) => {
    program = loaded;
    takenKeyNames = new Set(program.UTF8ToString(program._qbconv_page_key_names()).split(" "));
    program.FS.mkdir(kDiskFolder);
    program.FS.chdir(kDiskFolder);
    placeCursor(1, 1, false);
    refreshDisk();
    runButton.disabled = false;
    addFiles.disabled = false;
    document.body.dataset.ready = "true";
  });
})();
