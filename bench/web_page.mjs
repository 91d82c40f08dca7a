// The page's figure for bench/web: the time from Enter to the end of the report for one
// source, in headless Chromium, over several runs on one page (their mean, best and median).
// Usage: node bench/web_page.mjs BUILD_WEB_FOLDER SOURCE_FILE RUNS
import {readFileSync} from "node:fs";
import {basename, join} from "node:path";

const [buildFolder, sourceFile, runsText] = process.argv.slice(2);
const h = await import(join(buildFolder, "web-tests", "harness.js"));
const name = basename(sourceFile);
const runs = Number(runsText);

const server = await h.startServer(join(buildFolder, "web"));
const chromium = await h.startBrowser();
const times = [];
try {
  const {page} = await h.openPage(chromium.browser, server.origin);
  await h.addFiles(page, {[name]: readFileSync(sourceFile)});
  for (let run = 0; run < runs; ++run) {
    await h.startRun(page);
    await h.typeText(page, name);
    // Enter is pressed when the tool awaits it, the name echoed.
    await h.waitForCursor(page, null, "ENTER QB FILE TO BE CONVERTED ? ".length + name.length + 1);
    // Enter's key event and the end of the run, on the page's own clock.
    await page.$eval("[data-qbconv=screen]", (screen) => {
      window.benchTimes = {};
      screen.addEventListener("keydown", (event) => {
        if (event.key === "Enter") window.benchTimes.enter = performance.now();
      }, {capture: true, once: true});
      const observer = new MutationObserver(() => {
        if (screen.dataset.state !== "ended") return;
        window.benchTimes.ended = performance.now();
        observer.disconnect();
      });
      observer.observe(screen, {attributes: true, attributeFilter: ["data-state"]});
    });
    // Enter goes down and comes up once the run has ended, as a finger on it would: a key's
    // release waiting in the browser's queue would make the run give the page a turn.
    await page.keyboard.down("Enter");
    await h.waitForEnd(page);
    await page.keyboard.up("Enter");
    const {enter, ended} = await page.evaluate(() => window.benchTimes);
    const last = (await h.screenLines(page)).at(-1);
    if (!last.startsWith("QBCONV - ")) throw new Error(`the run ended with: ${last}`);
    times.push(ended - enter);
  }
} finally {
  await chromium.close();
  await server.close();
}
const mean = times.reduce((sum, time) => sum + time, 0) / times.length;
times.sort((a, b) => a - b);
console.log(`${mean.toFixed(3)} ${times[0].toFixed(3)} ${times[Math.floor(times.length / 2)].toFixed(3)}`);
