// Accessibility check of what the page shows at the moment, with axe-core from the page's
// node packages. Findings of serious or critical impact fail the test.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { topDir } from './host.mjs';

const require = createRequire(join(topDir, 'frontend/package.json'));
const axeScript = require.resolve('axe-core/axe.min.js');

export async function assertAccessible(page, where) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeScript });
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations);
  const findings = violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.help}\n${v.nodes.map((n) => `    ${n.target.join(' ')}`).join('\n')}`);
  assert.deepEqual(findings, [], `accessibility of ${where}:\n${findings.join('\n')}`);
}
