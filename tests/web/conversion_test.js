// The page converts as the Linux build does: each example's screen and target, every error
// of the tool that the page can reach, a source never changed by a failed run.
import assert from "node:assert/strict";
import {mkdtempSync, readFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {after, before, describe, test} from "node:test";

import * as h from "./harness.js";

const example = (name) => readFileSync(join(h.sourceFolder, "examples", name));

// A run on a fresh page with `files` on its disk and `keys` typed (see typeText); ends when
// the run has ended.
async function runOnPage(browser, origin, files, keys) {
  const opened = await h.openPage(browser, origin);
  if (Object.keys(files).length > 0) await h.addFiles(opened.page, files);
  await h.startRun(opened.page);
  await h.typeText(opened.page, keys);
  await h.waitForEnd(opened.page);
  return opened;
}

describe("conversions", () => {
  let server;
  let chromium;
  before(async () => {
    server = await h.startServer(h.pageFolder);
    chromium = await h.startBrowser();
  });
  after(async () => {
    await chromium?.close();
    await server?.close();
  });

  for (const base of ["BOUNCE", "SCORES", "QUIRKS"]) {
    test(`${base}.BAS shows the Linux build's dialogue and saves its checked-in target`, async () => {
      const source = example(`${base}.BAS`);
      const keys = `${base}.BAS\n`;
      const {page, errors} = await runOnPage(chromium.browser, server.origin,
                                             {[`${base}.BAS`]: source}, keys);
      const folder = h.nativeFolder({[`${base}.BAS`]: source});
      await h.expectScreenIsTranscript(assert, page, h.nativeTranscript(keys, folder));
      rmSync(folder, {recursive: true, force: true});
      assert.deepEqual(await h.diskNames(page), [`${base}.BAS`, `${base}.TB`]);
      assert.ok((await h.diskFile(page, `${base}.TB`)).equals(example(`${base}.TB`)));
      assert.ok((await h.diskFile(page, `${base}.BAS`)).equals(source));
      if (base === "BOUNCE") {
        await page.screenshot({path: join(h.buildFolder, "web-screenshot.png")});
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  // Lines of `count` copies of `line`, CR LF after each.
  const lines = (count, line) => Buffer.from(`${line}\r\n`.repeat(count));
  const errorCases = [
    {name: "a missing source", files: {}, keys: "NONE.BAS\n", error: 53},
    {name: "an empty name", files: {}, keys: "\n", error: 64},
    {name: "a name holding a key without a code", files: {}, keys: "A\u20acB.BAS\n", error: 64},
    {name: "a name of fewer than 3 characters", files: {AB: lines(2, "CALL X")}, keys: "AB\n", error: 5},
    {name: "a missing folder", files: {}, keys: "NOWHERE\\X.BAS\n", error: 76},
    {name: "an empty source", files: {"EMPTY.BAS": Buffer.alloc(0)}, keys: "EMPTY.BAS\n", error: 62},
    {name: "a source too big for the text pool", files: {"BIG.BAS": lines(3000, "PRINT 12345678901234567890")},
     keys: "BIG.BAS\n", error: 14},
    {name: "a source of 16,383 lines", files: {"LONG.BAS": lines(16383, "")}, keys: "LONG.BAS\n", error: 7},
    {name: "a source of 32,768 lines", files: {"HUGE.BAS": lines(32768, "")}, keys: "HUGE.BAS\n", error: 6},
  ];
  for (const row of errorCases) {
    test(`${row.name} ends with error ${row.error} as on Linux, the source unchanged`, async () => {
      const {page, errors} = await runOnPage(chromium.browser, server.origin, row.files, row.keys);
      // The Linux build gets the same keys as bytes: a key without a code is byte 0.
      const folder = h.nativeFolder(row.files);
      const transcript = h.nativeTranscript(row.keys.replace("\u20ac", "\0"), folder);
      rmSync(folder, {recursive: true, force: true});
      assert.match(transcript.at(-1), new RegExp(`^Error ${row.error}  at pgm-ctr: \\d+ $`));
      await h.expectScreenIsTranscript(assert, page, transcript);
      assert.deepEqual(await h.diskNames(page), Object.keys(row.files).sort());
      for (const [name, content] of Object.entries(row.files)) {
        assert.ok((await h.diskFile(page, name)).equals(content), `${name} changed`);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("a file the browser cannot read is refused with a message, nothing else changes", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.addFiles(page, {"KEEP.BAS": example("BOUNCE.BAS")});
    const missing = join(mkdtempSync(join(tmpdir(), "qbconv-gone-")), "GONE.BAS");
    const client = await page.createCDPSession();
    const {root} = await client.send("DOM.getDocument");
    const {nodeId} = await client.send("DOM.querySelector",
                                       {nodeId: root.nodeId, selector: "[data-qbconv=add-files]"});
    await client.send("DOM.setFileInputFiles", {nodeId, files: [missing]});
    await page.waitForFunction(() => document.querySelector("[data-qbconv=message]").textContent !== "");
    assert.match(await page.$eval("[data-qbconv=message]", (element) => element.textContent), /GONE\.BAS/);
    assert.deepEqual(await h.diskNames(page), ["KEEP.BAS"]);
    assert.equal(await page.$eval("[data-qbconv=screen]", (screen) => screen.dataset.state), "idle");
    await page.close();
  });
});
