// The desktop's real prompt window answered under Xvfb on the road from Chromium.
import { describePromptWindow, skipWithoutXTools } from './lib/prompt_window.mjs';

skipWithoutXTools();
describePromptWindow('chromium');
