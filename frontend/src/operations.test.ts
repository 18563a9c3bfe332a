import { describe, expect, it } from 'vitest';
import { OPERATIONS } from './operations';

// The build writes the service's operation names (tests/unit/service/operation_names.cpp).
const written = import.meta.glob('../../build/generated/operation_names.json', {
  import: 'default',
  eager: true,
}) as Record<string, string[]>;

describe('operation names', () => {
  it('every operation the page calls is bound by the service', () => {
    const lists = Object.values(written);
    expect(lists.length, 'build/generated/operation_names.json: build the program first').toBe(1);
    const bound = new Set(lists[0]);
    expect(bound.size).toBeGreaterThan(40);
    expect(OPERATIONS.filter((name) => !bound.has(name))).toEqual([]);
  });
});
