// The desktop's real prompt window answered under Xvfb on the road from Firefox.
import { describePromptWindow, skipWithoutXTools } from './lib/prompt_window.mjs';

skipWithoutXTools();
describePromptWindow('firefox');
